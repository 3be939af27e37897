/*
 * Checks how logger levels are read from a spec string and the environment, and how the log file
 * is named, formatted and flushed. The level test feeds each spec to logging::load_levels and
 * reads back the level of two loggers. The fixture pins TZ to a fixed UTC+1 zone so names and
 * stamps can be matched exactly. It also gives each process its own directory, and its TearDown
 * clears the sinks and level before deleting that directory. Records at info wait in a buffer
 * until a warning or error, a full buffer, or a record arriving at least kFlushInterval after the
 * last write sends them out.
 */
#include "shell/log_file.hpp"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/base/logging.hpp"

namespace trelvan::shell::log_file {
namespace {

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(LevelSpec, EveryFormOfTheLoggersLoaderWorksAndUnsetEmptyOrInvalidMeansInfo) {
    const auto info = spdlog::level::info, debug = spdlog::level::debug, warn = spdlog::level::warn,
               off = spdlog::level::off;
    struct Case {
        const char* spec;
        spdlog::level::level_enum trelvan, kube_svc;
    };
    // A bare level sets the default, and name=level sets one logger. Case and surrounding spaces
    // are ignored, and an unknown level such as "verbose" means info. "trelvan=info" does not
    // reach trelvan::kube_svc, which keeps the default or its own entry. An entry with a bad
    // level, as in the last case, leaves that logger at the default.
    const Case cases[] = {
        {nullptr, info, info},
        {"", info, info},
        {"verbose", info, info},
        {"debug", debug, debug},
        {" TRACE ", spdlog::level::trace, spdlog::level::trace},
        {"warn", warn, warn},
        {"error", spdlog::level::err, spdlog::level::err},
        {"off", off, off},
        {"warn,trelvan::kube_svc=debug", warn, debug},
        {"trelvan::kube_svc=debug", info, debug},
        {"*=off,trelvan=info", info, off},
        {"off,trelvan::kube_svc=debug,trelvan=info", info, debug},
        {"warn,trelvan::kube_svc=nonsense", warn, warn},
    };
    // A logger made before the levels are read and one made after both follow them.
    logging::get("trelvan");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spec ? c.spec : "(unset)");
        // Each spec replaces the previous one, since every case expects exactly its own levels.
        logging::load_levels(c.spec);
        EXPECT_EQ(logging::level_of("trelvan"), c.trelvan);
        EXPECT_EQ(logging::level_of("trelvan::kube_svc"), c.kube_svc);
    }
    ::setenv("SPDLOG_LEVEL", "warn,trelvan::kube_svc=debug", 1);
    // The spec is read from SPDLOG_LEVEL at this call, so unsetting the variable right after
    // changes nothing.
    logging::load_env_levels();
    ::unsetenv("SPDLOG_LEVEL");
    // A logger named nowhere in the spec takes the default, warn.
    EXPECT_EQ(logging::level_of("trelvan::pod_list_view"), warn);
    EXPECT_EQ(logging::level_of("trelvan::kube_svc"), debug);
    // A single level given afterwards overrides the per-logger entry as well.
    logging::set_level(info);
    EXPECT_EQ(logging::level_of("trelvan::kube_svc"), info);
}

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // "CET-1" is a POSIX zone one hour ahead of UTC with no daylight saving, and tzset makes
        // the C time functions pick it up.
        setenv("TZ", "CET-1", 1);
        tzset();
        // Adding the process id keeps test runs in parallel from sharing a directory.
        dir_ = std::filesystem::temp_directory_path() / ("trelvan_log_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override {
        // Sinks are dropped before the directory is removed, so no logger keeps writing to the
        // deleted file.
        logging::set_sinks({});
        logging::set_level(spdlog::level::info);
        std::filesystem::remove_all(dir_);
        unsetenv("TZ");
        tzset();
    }
    std::filesystem::path dir_;
};

TEST_F(LogFileTest, NameCarriesTheLocalStartTime) {
    // 2024-03-05 13:07:09 UTC is 14:07:09 at UTC+1.
    const auto t = std::chrono::system_clock::from_time_t(1709644029);
    // 1709644029 is 13:07:09 UTC, so the name shows the local 14:07:09, with dashes in place of
    // colons.
    EXPECT_EQ(file_name_for(t), "trelvan_2024-03-05_14-07-09.log");
}

TEST_F(LogFileTest, WritesOneFormattedLinePerRecordThroughItsBuffer) {
    // init returns the file path, or a failure carrying message(); the file sits in a logs folder
    // under the given directory.
    auto path = init(dir_, spdlog::level::info, std::chrono::system_clock::from_time_t(1709644029));
    ASSERT_TRUE(path) << path.message();
    EXPECT_EQ(*path, dir_ / "logs" / "trelvan_2024-03-05_14-07-09.log");
    auto log = logging::get("trelvan::kube_svc");
    log->info("Loaded {} pods", 3);
    log->debug("not written at info");
    EXPECT_EQ(read_all(*path), "") << "info records wait in the buffer";
    SPDLOG_LOGGER_WARN(log, "with a source location");  // a warning takes the waiting records along at once

    const std::string text = read_all(*path);
    std::istringstream lines(text);
    std::string first, second, rest;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_FALSE(std::getline(lines, rest));
    // The stamp has microseconds and the +01:00 offset of the pinned zone.
    const std::regex stamp(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6} \+01:00\] )");
    EXPECT_TRUE(std::regex_search(first, stamp)) << first;
    // A record logged without a source location shows "<unnamed>:0" in the location field.
    EXPECT_TRUE(first.ends_with("] INFO [trelvan::kube_svc] <unnamed>:0: Loaded 3 pods")) << first;
    EXPECT_TRUE(std::regex_search(
        second, std::regex(R"(\] WARN \[trelvan::kube_svc\] \S*log_file_test\.cpp:\d+: with a source location$)")))
        << second;
}

TEST_F(LogFileTest, AFullBufferGoesToTheFile) {
    auto path = init(dir_, spdlog::level::info);
    ASSERT_TRUE(path);
    const std::string big(200, 'x');
    // 60 records of 200 characters each, about 12 kB, overflow the buffer, so part of them reaches
    // the file without any flush.
    for (int i = 0; i < 60; ++i) logging::get("trelvan")->info("{}", big);
    const auto size = std::filesystem::file_size(*path);
    EXPECT_GT(size, 0u);
    // The bound allows each line about 100 bytes of stamp and prefix on top of its 200 characters.
    EXPECT_LE(size, 60u * 300u);
}

TEST_F(LogFileTest, ARecordASecondAfterTheLastWriteGoesToTheFileAtOnce) {
    auto path = init(dir_, spdlog::level::info);
    ASSERT_TRUE(path);
    auto log = logging::get("trelvan");
    log->info("early");
    EXPECT_EQ(read_all(*path), "");
    // Sleeping past kFlushInterval makes the next record one that follows the last write by more
    // than the interval, so it goes out at once with "early".
    std::this_thread::sleep_for(kFlushInterval + std::chrono::milliseconds(50));
    log->info("a second later");
    const std::string text = read_all(*path);
    EXPECT_NE(text.find("early\n"), std::string::npos) << text;
    EXPECT_NE(text.find("a second later\n"), std::string::npos) << text;
    log->info("right after");
    // A record right after a write waits in the buffer again.
    EXPECT_EQ(read_all(*path), text);

    // An error takes the waiting "right after" along and ends the file.
    log->error("failed");
    EXPECT_NE(read_all(*path).find("right after\n"), std::string::npos);
    EXPECT_TRUE(read_all(*path).ends_with("failed\n"));
}

TEST_F(LogFileTest, WithoutDataDirectoryItFails) {
    // Without a data directory there is nowhere to put the logs folder.
    auto path = init(std::nullopt, spdlog::level::info);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.message(), "Failed to get project dirs");
}

}  // namespace
}  // namespace trelvan::shell::log_file
