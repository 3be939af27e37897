#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/kube/kube_svc.hpp"
#include "core/kube/log_stream.hpp"
#include "support/wait.hpp"

using namespace trelvan;
using namespace std::chrono_literals;
using trelvan::testing::wait_until;

namespace {

std::string find_logrotate() {
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/usr/local/sbin"})
        if (::access((std::string(dir) + "/logrotate").c_str(), X_OK) == 0) return std::string(dir) + "/logrotate";
    return {};
}

// How often each line number occurs in `text`, one line each; `foreign` counts the lines without one.
void count_numbers(std::string_view text, std::vector<int>& seen, size_t& foreign) {
    int number = -1;
    if (std::sscanf(std::string(text).c_str(), "line %d", &number) == 1 && number >= 0 && size_t(number) < seen.size())
        ++seen[size_t(number)];
    else
        ++foreign;
}

void follow_through_rotations(const std::string& logrotate, const std::string& mode) {
    char tmpl[] = "/tmp/trelvan-logrotate-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl, path = dir / "app.log", reopen = dir / "reopen";
    std::ofstream(dir / "rotate.conf") << '"' << path.string() << "\" {\n  " << mode
                                       << "\n  rotate 30\n  nocompress\n  postrotate\n    touch '" << reopen.string()
                                       << "'\n  endscript\n}\n";
    // logrotate ignores a configuration that others may write to, whatever the umask made it.
    std::filesystem::permissions(dir / "rotate.conf",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::ofstream{path};

    constexpr int kRotations = 10;
    constexpr double kLinesPerSecond = 8000;
    std::atomic<bool> writing{true};
    std::atomic<int> written{0};
    KubeSvc kube(2);
    auto stream = open_file_log_stream(kube, {}, nullptr, path);
    std::thread writer([&] {
        auto open_log = [&] { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644); };
        int fd = open_log();
        const auto start = std::chrono::steady_clock::now();
        char text[128];
        for (int i = 0; writing && fd >= 0; ++i) {
            if (std::filesystem::remove(reopen)) {
                ::close(fd);
                fd = open_log();
            }
            const int n =
                std::snprintf(text, sizeof text, "line %07d GET /index.html HTTP/1.1 200 612 \"-\" \"load\"\n", i);
            if (::write(fd, text, size_t(n)) != n) break;
            written = i + 1;
            std::this_thread::sleep_until(start + std::chrono::duration<double>(i / kLinesPerSecond));
        }
        if (fd >= 0) ::close(fd);
    });
    const std::string command =
        "'" + logrotate + "' -s '" + (dir / "state").string() + "' -f '" + (dir / "rotate.conf").string() + "'";
    for (int r = 0; r < kRotations; ++r) {
        std::this_thread::sleep_for(250ms);
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::this_thread::sleep_for(250ms);
    writing = false;
    writer.join();
    const int total = written;
    EXPECT_TRUE(std::filesystem::exists(dir / ("app.log." + std::to_string(kRotations)))) << "not rotated";

    // Lines written after logrotate's copy and before its truncation are in no file: only a reader that took
    // them from the file in that moment has them.
    std::vector<int> in_files(size_t(total), 0);
    size_t foreign = 0;
    for (int r = 0; r <= kRotations; ++r) {
        std::ifstream in(r == 0 ? path : dir / ("app.log." + std::to_string(r)), std::ios::binary);
        for (std::string line; std::getline(in, line);) count_numbers(line, in_files, foreign);
    }
    const SharedLines lines = stream->lines;
    const auto held = size_t(std::count_if(in_files.begin(), in_files.end(), [](int n) { return n > 0; }));
    wait_until([&] { return lines->read()->size() >= held; });
    // Until nothing more arrives: a line read twice would come after the last one.
    for (size_t before = SIZE_MAX; lines->read()->size() != before;) {
        before = lines->read()->size();
        std::this_thread::sleep_for(500ms);
    }
    std::vector<int> in_log(size_t(total), 0);
    {
        auto list = lines->read();
        for (const auto& record : *list) count_numbers(record->content(), in_log, foreign);
    }
    size_t files = 0, log = 0, lost = 0, lost_from_files = 0, twice = 0;
    for (size_t i = 0; i < size_t(total); ++i) {
        files += in_files[i] > 0;
        log += in_log[i] > 0;
        lost += in_log[i] == 0;
        lost_from_files += in_log[i] == 0 && in_files[i] > 0;
        twice += in_log[i] > 1 || in_files[i] > 1;
    }
    std::printf(
        "logrotate %s, %d rotations: written %d, in the files %zu, in the log %zu, lost %zu "
        "(of them in a file %zu), more than once %zu\n",
        mode.c_str(), kRotations, total, files, log, lost, lost_from_files, twice);
    EXPECT_GE(total, int(kLinesPerSecond * 2.5 * 0.8));
    EXPECT_EQ(lost_from_files, 0u);
    EXPECT_EQ(twice, 0u);
    EXPECT_EQ(foreign, 0u);
    if (mode != "copytruncate") {
        EXPECT_EQ(lost, 0u);
    }
    stream.reset();
    EXPECT_TRUE(kube.runtime().wait_idle(5000ms));
    std::filesystem::remove_all(dir);
}

}  // namespace

// The real logrotate rotates a followed file ten times while a writer appends numbered lines, one write each, at
// several thousand a second as a busy server does; the writer opens the path again when told to, as servers do on
// a signal. Every line that the files hold is in the log once; copied and truncated, so is nearly every line
// that the truncation destroyed before it was in any copy.
TEST(FileRotation, LogrotateUnderLoadLosesNoLineTheFilesHeld) {
    const std::string logrotate = find_logrotate();
    ASSERT_FALSE(logrotate.empty()) << "logrotate is not installed (scripts/install-deps.sh installs it)";
    for (const char* mode : {"copytruncate", "create"}) {
        SCOPED_TRACE(mode);
        follow_through_rotations(logrotate, mode);
    }
}
