/*
 * Carries the outcome of a fallible call as either a value or an Error message, without
 * exceptions. Result<T> keeps both alternatives in one variant, and its active index says which
 * one is held. Result<void>, also called Status, keeps only an Error and a flag. Callers test ok()
 * or the bool conversion before value() or error(), which assert the matching state.
 */
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace trelvan {

// The error of a fallible operation: a user-readable message.
struct Error {
    std::string message;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

// Result of a fallible operation: a value or an Error. No exceptions cross module boundaries.
template <class T>
class [[nodiscard]] Result {
public:
    // Both constructors are implicit, so `return value;` and `return make_error(...);` each
    // convert to a Result.
    Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(data_); }
    const T& value() const& { assert(ok()); return std::get<0>(data_); }
    // The rvalue overload moves the value out, as in std::move(r).value(), and leaves the Result
    // holding a moved-from T.
    T&& value() && { assert(ok()); return std::get<0>(std::move(data_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { assert(!ok()); return std::get<1>(data_); }
    const std::string& message() const { return error().message; }

    T value_or(T other) const& { return ok() ? value() : std::move(other); }

private:
    std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { assert(failed_); return error_; }
    const std::string& message() const { return error().message; }

private:
    Error error_;
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace trelvan
