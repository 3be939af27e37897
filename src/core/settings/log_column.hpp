#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace trelvan {

// The kinds of log a column exists for; a pod log is K8s, a local file is File.
enum class LogType : uint8_t { All, K8s, File };

// The kind of one log table column. `Custom` carries the name of the capture group that fills it.
class LogColumn {
public:
    enum Kind : uint8_t { Line, Matches, Timestamp, Actions, Content, Custom };

    // Implicit, so that `LogColumn c = LogColumn::Timestamp` and comparisons with a kind read naturally.
    LogColumn(Kind kind = Line) : kind_(kind) {}
    static LogColumn custom(std::string name) { return LogColumn(Custom, std::move(name)); }

    Kind kind() const { return kind_; }
    bool is_custom() const { return kind_ == Custom; }
    // The custom column's name; empty for the built-in kinds.
    const std::string& name() const { return name_; }
    // 0 (`Line`) to 5 (`Custom`).
    size_t index() const { return static_cast<size_t>(kind_); }

    friend bool operator==(const LogColumn&, const LogColumn&) = default;

private:
    LogColumn(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
    Kind kind_;
    std::string name_;
};

// The variant names as stored: "Line", ..., "Custom".
std::string_view log_column_kind_name(LogColumn::Kind kind);
std::string_view log_type_name(LogType type);

}  // namespace trelvan

template <>
struct std::hash<trelvan::LogColumn> {
    size_t operator()(const trelvan::LogColumn& c) const noexcept {
        size_t h = c.index() * 0x9e3779b97f4a7c15ULL;
        if (c.is_custom()) h ^= std::hash<std::string>{}(c.name()) + 0x7f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};
