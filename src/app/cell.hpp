#pragma once

#include <cstdio>
#include <cstdlib>
#include <utility>

// A single-threaded cell whose borrows are checked at run time: any number of shared borrows or one
// mutable borrow at a time. A conflicting borrow is a programming error and ends the program at once,
// before it can read settings that are being changed.
namespace trelvan::app {

template <class T>
class Cell {
public:
    template <class U>
    class Ref {
    public:
        Ref(const Cell* c, const U* v) : cell_(c), value_(v) { ++cell_->borrows_; }
        Ref(const Ref& o) : Ref(o.cell_, o.value_) {}
        Ref& operator=(const Ref&) = delete;
        ~Ref() { --cell_->borrows_; }
        const U& operator*() const { return *value_; }
        const U* operator->() const { return value_; }
        // A borrow of a part, holding the cell borrowed as long as it lives.
        template <class F>
        auto map(F f) const -> Ref<std::remove_cvref_t<decltype(f(std::declval<const U&>()))>> {
            return {cell_, &f(*value_)};
        }

    private:
        const Cell* cell_;
        const U* value_;
    };

    class RefMut {
    public:
        explicit RefMut(Cell* c) : cell_(c) { cell_->borrows_ = -1; }
        RefMut(const RefMut&) = delete;
        RefMut& operator=(const RefMut&) = delete;
        ~RefMut() { cell_->borrows_ = 0; }
        T& operator*() const { return cell_->value_; }
        T* operator->() const { return &cell_->value_; }

    private:
        Cell* cell_;
    };

    explicit Cell(T value) : value_(std::move(value)) {}
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;

    Ref<T> borrow() const {
        if (borrows_ < 0) fail("already mutably borrowed");
        return Ref<T>(this, &value_);
    }
    RefMut borrow_mut() {
        if (borrows_ != 0) fail("already borrowed");
        return RefMut(this);
    }
    bool is_borrowed() const { return borrows_ != 0; }

private:
    [[noreturn]] static void fail(const char* what) {
        std::fprintf(stderr, "settings cell: %s\n", what);
        std::abort();
    }

    T value_;
    mutable int borrows_ = 0;  // > 0: shared borrows, -1: borrowed mutably
};

}  // namespace trelvan::app
