#include "core/base/regex.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <re2/re2.h>

namespace trelvan {

namespace {
std::atomic<uint64_t> g_serial{0};
}

struct Regex::Impl {
    std::string source;
    std::string normalized;
    re2::RE2::Options options;
    uint64_t serial = 0;
    std::unique_ptr<re2::RE2> re;
    std::vector<std::string> names;
    std::vector<int> indices;
    // The copies other threads match with; they go with the pattern.
    mutable std::mutex copies_mutex;
    mutable std::vector<std::pair<std::thread::id, std::unique_ptr<re2::RE2>>> copies;
};

std::string normalize_group_syntax(std::string_view p) {
    std::string out;
    out.reserve(p.size() + 4);
    bool in_class = false;
    for (size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            out.push_back(c);
            if (i + 1 < p.size()) out.push_back(p[++i]);
            continue;
        }
        if (in_class) {
            if (c == ']') in_class = false;
            out.push_back(c);
            continue;
        }
        if (c == '[') {
            in_class = true;
            out.push_back(c);
            // A ']' right after '[' or '[^' is a literal member of the class.
            if (i + 1 < p.size() && p[i + 1] == '^') out.push_back(p[++i]);
            if (i + 1 < p.size() && p[i + 1] == ']') out.push_back(p[++i]);
            continue;
        }
        if (c == '(' && i + 2 < p.size() && p[i + 1] == '?' && p[i + 2] == '<' && i + 3 < p.size() &&
            p[i + 3] != '=' && p[i + 3] != '!') {
            out += "(?P<";
            i += 2;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

Result<Regex> Regex::compile(std::string_view pattern) {
    auto impl = std::make_shared<Impl>();
    impl->source = std::string(pattern);
    re2::RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(64 << 20);
    impl->normalized = normalize_group_syntax(pattern);
    impl->options = options;
    impl->serial = ++g_serial;
    impl->re = std::make_unique<re2::RE2>(impl->normalized, options);
    if (!impl->re->ok()) return make_error(impl->re->error());
    std::vector<std::pair<int, std::string>> named;
    for (const auto& [name, index] : impl->re->NamedCapturingGroups()) named.emplace_back(index, name);
    std::sort(named.begin(), named.end());
    for (auto& [index, name] : named) {
        impl->indices.push_back(index);
        impl->names.push_back(std::move(name));
    }
    return Regex(std::move(impl));
}

Regex Regex::must(std::string_view pattern) {
    auto r = compile(pattern);
    if (!r) {
        std::fprintf(stderr, "Invalid regex: %s\n", r.message().c_str());
        std::abort();
    }
    return std::move(r).value();
}

const std::string& Regex::source() const { return impl_->source; }

// The engine's lazily built automaton sits behind a lock inside each compiled program, which threads
// matching the same pattern side by side fight over. Threads other than the first to use a pattern get
// their own copy of the program, owned by the pattern so that it goes when the pattern goes; a thread that
// ends takes its copies out of the patterns still there.
const re2::RE2& Regex::engine() const {
    // The few patterns a thread is using right now are found first, without a hash look-up and without
    // touching the thread's other state: a line is tested against every search, and every test asks for its
    // program. A slot names a pattern by its serial, which no later pattern takes, so a slot of a pattern
    // that is gone matches none.
    struct Recent {
        uint64_t serial = 0;
        const re2::RE2* program = nullptr;
    };
    thread_local Recent recent[8];
    Recent& slot = recent[impl_->serial % 8];
    if (slot.serial == impl_->serial) return *slot.program;

    struct Known {
        std::weak_ptr<const Impl> pattern;
        const re2::RE2* program;
    };
    struct Local {
        std::unordered_map<uint64_t, Known> programs;  // by the pattern's serial
        ~Local() {
            const auto self = std::this_thread::get_id();
            for (auto& [_, known] : programs)
                if (auto pattern = known.pattern.lock()) {
                    std::lock_guard lock(pattern->copies_mutex);
                    std::erase_if(pattern->copies, [&](const auto& c) { return c.first == self; });
                }
        }
    };
    thread_local const bool first_thread = [] {
        static std::atomic<bool> taken{false};
        return !taken.exchange(true);
    }();
    if (first_thread) {
        slot = Recent{impl_->serial, impl_->re.get()};
        return *impl_->re;
    }
    thread_local Local local;
    auto it = local.programs.find(impl_->serial);
    if (it == local.programs.end()) {
        if (local.programs.size() >= 256) {
            std::erase_if(local.programs, [](const auto& entry) { return entry.second.pattern.expired(); });
            if (local.programs.size() >= 256) local.programs.clear();  // the copies stay with their patterns
            for (auto& r : recent) r = Recent{};
        }
        const re2::RE2* program = nullptr;
        {
            std::lock_guard lock(impl_->copies_mutex);
            const auto self = std::this_thread::get_id();
            for (const auto& [owner, copy] : impl_->copies)
                if (owner == self) program = copy.get();
            if (!program) {
                impl_->copies.emplace_back(self, std::make_unique<re2::RE2>(impl_->normalized, impl_->options));
                program = impl_->copies.back().second.get();
            }
        }
        it = local.programs.emplace(impl_->serial, Known{impl_, program}).first;
    }
    slot = Recent{impl_->serial, it->second.program};
    return *slot.program;
}

bool Regex::is_match(std::string_view text) const { return re2::RE2::PartialMatch(text, engine()); }

std::optional<Regex::Span> Regex::find(std::string_view text, size_t from) const {
    if (from > text.size()) return std::nullopt;
    re2::StringPiece m;
    if (!engine().Match(text, from, text.size(), re2::RE2::UNANCHORED, &m, 1)) return std::nullopt;
    const size_t start = size_t(m.data() - text.data());
    return Span{start, start + m.size()};
}

std::vector<Regex::Span> Regex::find_all(std::string_view text) const {
    std::vector<Span> out;
    size_t pos = 0;
    while (pos <= text.size()) {
        auto m = find(text, pos);
        if (!m) break;
        if (m->end == m->start) {
            // Skip an empty match right after the previous match, then step one UTF-8 character.
            if (out.empty() || out.back().end != m->start) out.push_back(*m);
            size_t next = m->end + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
            pos = next;
        } else {
            out.push_back(*m);
            pos = m->end;
        }
    }
    return out;
}

std::optional<std::vector<std::optional<Regex::Span>>> Regex::captures(std::string_view text) const {
    std::vector<std::optional<Span>> out;
    if (!captures(text, out)) return std::nullopt;
    return out;
}

bool Regex::captures(std::string_view text, std::vector<std::optional<Span>>& out) const {
    const size_t n = size_t(impl_->re->NumberOfCapturingGroups()) + 1;
    thread_local std::vector<re2::StringPiece> groups;
    groups.resize(n);
    const re2::RE2& re = engine();
    // Asked for the groups of an unanchored match in a short text, the engine tracks them from every place in the
    // text. Finding the match's bounds first (the fast automaton) and then the groups of the match spanning just
    // those bounds gives the same groups at a fraction of the cost: the outside of the text stays the context of
    // anchors and word boundaries.
    re2::StringPiece whole;
    if (!re.Match(text, 0, text.size(), re2::RE2::UNANCHORED, &whole, 1)) return false;
    const size_t from = size_t(whole.data() - text.data());
    if (n > 1 && !re.Match(text, from, from + whole.size(), re2::RE2::ANCHOR_BOTH, groups.data(), int(n)) &&
        !re.Match(text, 0, text.size(), re2::RE2::UNANCHORED, groups.data(), int(n)))
        return false;
    if (n == 1) groups[0] = whole;
    out.assign(n, std::nullopt);
    for (size_t i = 0; i < n; ++i) {
        if (groups[i].data() == nullptr) continue;
        const size_t start = size_t(groups[i].data() - text.data());
        out[i] = Span{start, start + groups[i].size()};
    }
    return true;
}

int Regex::group_count() const { return impl_->re->NumberOfCapturingGroups(); }
const std::vector<std::string>& Regex::group_names() const { return impl_->names; }
const std::vector<int>& Regex::group_indices() const { return impl_->indices; }

}  // namespace trelvan
