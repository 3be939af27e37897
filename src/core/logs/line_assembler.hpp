#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trelvan {

// A line longer than this is cut there, between characters, and the rest of it up to its line feed is dropped:
// a source that never sends a line feed (a device, a pipe, a stream) must not take all memory.
inline constexpr size_t kMaxLineBytes = size_t(256) << 20;

// Where a line cut to `text` (exactly its bound long) ends so that no character is cut: before a last
// character whose bytes are not all there.
size_t line_cut_end(std::string_view text);

// Makes lines of bytes that come in pieces, as a reply's body does: a line ends at a line feed (a carriage
// return before it is dropped); one longer than the bound is handed out cut there, marked so, and the rest of
// it up to its line feed is passed over.
class LineAssembler {
public:
    explicit LineAssembler(size_t max_line = kMaxLineBytes) : max_(max_line) {}

    // Calls `on_line(std::string& line, bool cut)` for each line `chunk` ends, in order, until it returns false;
    // false then. A handler may take the line's buffer.
    template <class OnLine>
    bool feed(std::string_view chunk, OnLine&& on_line) {
        while (!chunk.empty()) {
            const size_t nl = chunk.find('\n');
            if (skipping_) {
                if (nl == std::string_view::npos) return true;
                chunk.remove_prefix(nl + 1);
                skipping_ = false;
                continue;
            }
            if (nl == std::string_view::npos) {
                // Room for the bound and a carriage return that may still end the line there.
                if (pending_.size() + chunk.size() <= max_ + 1) {
                    keep(chunk);
                    return true;
                }
                keep(chunk.substr(0, max_ - std::min(max_, pending_.size())));
                skipping_ = true;
                return cut(on_line);
            }
            std::string_view part = chunk.substr(0, nl);
            chunk.remove_prefix(nl + 1);
            const char last = !part.empty() ? part.back() : pending_.empty() ? '\0' : pending_.back();
            if (pending_.size() + part.size() - (last == '\r') > max_) {
                keep(part.substr(0, max_ - std::min(max_, pending_.size())));
                if (!cut(on_line)) return false;
                continue;
            }
            if (pending_.empty()) {
                line_.assign(part);
            } else {
                line_.swap(pending_);
                pending_.clear();
                line_.append(part);
            }
            if (!line_.empty() && line_.back() == '\r') line_.pop_back();
            const bool go_on = on_line(line_, false);
            line_.clear();  // a handler that took the text left it empty; one that copied it leaves the buffer
            if (!go_on) return false;
        }
        return true;
    }

    // At the end of the bytes: what is pending, as a line. Returns what on_line did, true when nothing was.
    template <class OnLine>
    bool finish(OnLine&& on_line) {
        skipping_ = false;
        if (pending_.empty()) return true;
        if (pending_.back() == '\r') pending_.pop_back();
        if (pending_.size() > max_) {
            pending_.resize(max_);
            return cut(on_line);
        }
        line_.swap(pending_);
        pending_.clear();
        const bool go_on = on_line(line_, false);
        line_.clear();
        return go_on;
    }

private:
    void keep(std::string_view bytes);

    // Hands out what is pending, up to the bound, as a cut line; the line takes the buffer along, so no large
    // buffer stays behind.
    template <class OnLine>
    bool cut(OnLine& on_line) {
        std::string line;
        line.swap(pending_);
        line.resize(line_cut_end(std::string_view(line).substr(0, max_)));
        return on_line(line, true);
    }

    size_t max_;
    std::string pending_;  // an unfinished line
    std::string line_;     // the line being handed out; its buffer is kept when the handler copies it
    bool skipping_ = false;
};

}  // namespace trelvan
