// Saving a log of generated lines to a file the way "Save log to disk" does: the saving thread writes every
// line's content and a line feed through its buffer, under the lines' read lock. Baseline of the same run:
// `cat` of a file holding exactly the same bytes into another file.
//
// Usage: save_log_bench [LINES] (default 1000000). The files go to $TMPDIR (or /tmp) and are removed.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench_lines.hpp"
#include "core/base/logging.hpp"
#include "logview/save_log_data_view.hpp"

using namespace trelvan;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// `cat from > to`, spawned without a shell; its time in seconds.
double cat_into(const std::filesystem::path& from, const std::filesystem::path& to) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string cat = "cat", arg = from.string();
    char* argv[] = {cat.data(), arg.data(), nullptr};
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0) {
        std::perror("cat");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = seconds_since(t0);
    posix_spawn_file_actions_destroy(&actions);
    return s;
}

double save_into(const std::filesystem::path& to, const SharedLines& lines) {
    const auto t0 = Clock::now();
    auto file = logview::save_log_data_view::create_file(to);
    if (!file) std::exit(1);
    std::thread(logview::save_worker, to, std::move(*file), lines).join();
    return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    logging::get("trelvan::save_log_data_view")->set_level(spdlog::level::warn);
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path dir = tmp ? tmp : "/tmp";
    const std::string tag = std::to_string(getpid());
    const auto source = dir / ("trelvan_save_source_" + tag + ".log");
    const auto copied = dir / ("trelvan_save_cat_" + tag + ".log");
    const auto saved = dir / ("trelvan_save_saved_" + tag + ".log");

    auto lines = std::make_shared<RwLock<LogList>>();
    {
        std::ofstream out(source, std::ios::binary);
        bench::LineGenerator gen;
        auto list = lines->write();
        for (size_t i = 0; i < n; ++i) {
            const std::string line = gen.next();
            list->push_back(LogData::create(
                LogData::Init{std::nullopt, line, random_u64(), file_line_source(), {}, std::nullopt}));
            out << line << '\n';
        }
    }
    const auto bytes = std::filesystem::file_size(source);

    // Alternating rounds, so both see the same state of the page cache and the disk; the best of each counts.
    double cat_s = 1e9, save_s = 1e9;
    for (int round = 0; round < 5; ++round) {
        cat_s = std::min(cat_s, cat_into(source, copied));
        save_s = std::min(save_s, save_into(saved, lines));
    }
    const bool same = std::filesystem::file_size(saved) == bytes;
    std::filesystem::remove(source);
    std::filesystem::remove(copied);
    std::filesystem::remove(saved);

    std::printf("lines: %zu, bytes: %.1f MB, saved file %s the source\n", n, double(bytes) / 1e6,
                same ? "as large as" : "DIFFERS FROM");
    std::printf("cat into a file (baseline): %.3f s\n", cat_s);
    std::printf("save through the saving thread: %.3f s = %.0f lines/s (%.2f x the cat time)\n", save_s,
                double(n) / save_s, save_s / cat_s);
    return same ? 0 : 1;
}
