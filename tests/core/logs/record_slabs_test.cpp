#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/kube/kube_svc.hpp"
#include "core/kube/log_stream.hpp"
#include "core/logs/record_slabs.hpp"
#include "core/logs/search_svc.hpp"
#include "support/log_capture.hpp"
#include "support/wait.hpp"

using namespace trelvan;
using trelvan::testing::LogCapture;
using trelvan::testing::wait_until;

// Two logs loaded side by side by the same helper threads: each log's records are in slabs of its own, so
// closing one gives its share back while the other stays, and closing both leaves no slab behind.
TEST(RecordSlabs, ClosingALogGivesBackItsRecordsWhileTheOtherStays) {
    LogCapture::instance().clear();
    char tmpl[] = "/tmp/trelvan-slabs-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path dir = tmpl;
    constexpr size_t kLines = 100000;
    for (const char* name : {"a.log", "b.log"}) {
        std::ofstream out(dir / name);
        for (size_t i = 0; i < kLines; ++i)
            out << "2024-05-01T10:00:00.000000000Z " << name << " line " << i << " with some text after it\n";
    }
    {
        KubeSvc kube(2);
        const size_t before = record_slabs::mapped_bytes();
        auto a = open_file_log_stream(kube, {}, nullptr, dir / "a.log");
        auto b = open_file_log_stream(kube, {}, nullptr, dir / "b.log");
        ASSERT_TRUE(wait_until([&] { return a->lines->read()->size() == kLines && b->lines->read()->size() == kLines; },
                               std::chrono::seconds(120)));  // sanitizer builds take their time
        const size_t both = record_slabs::mapped_bytes();
        ASSERT_GT(both, before + kLines * 2 * 40);

        a.reset();
        ASSERT_TRUE(LogCapture::instance().wait_for("Closing stream", std::chrono::seconds(60)));
        // At least 40 % of what the two took comes back (each took about half).
        const size_t added = both - before;
        EXPECT_TRUE(wait_until([&] { return record_slabs::mapped_bytes() <= both - added * 4 / 10; }))
            << "both " << both << ", one closed " << record_slabs::mapped_bytes();
        EXPECT_EQ(b->lines->read()->size(), kLines);

        b.reset();
        EXPECT_TRUE(wait_until([&] { return record_slabs::mapped_bytes() == before; }))
            << "before " << before << ", all closed " << record_slabs::mapped_bytes();
        EXPECT_TRUE(kube.runtime().wait_idle(std::chrono::milliseconds(5000)));
    }
    std::filesystem::remove_all(dir);
}

namespace {

size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

}  // namespace

// What a log's other data left free in the general allocator's heap goes back to the system once that log's
// pool and slabs are gone, while another log stays open.
TEST(RecordSlabs, ClosingALogGivesBackTheHeapPagesItFreedWhileAnotherStaysOpen) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps the freed pages itself, out of reach of the heap's trim";
#endif
    record_slabs::Pool open_log;
    {
        record_slabs::Filling filling(open_log);
        record_slabs::release(record_slabs::allocate(64));  // the open log has a slab of its own
    }
    constexpr size_t kBlocks = 32768, kBlockBytes = 2048;
    const size_t before = resident_bytes();
    // Kept above the blocks, so their freeing cannot shrink the heap by itself.
    std::unique_ptr<char[]> above;
    {
        record_slabs::Pool closing;
        void* record = nullptr;
        {
            record_slabs::Filling filling(closing);
            record = record_slabs::allocate(64);
        }
        std::vector<std::unique_ptr<char[]>> blocks;
        for (size_t i = 0; i < kBlocks; ++i) {
            blocks.emplace_back(new char[kBlockBytes]);
            std::memset(blocks.back().get(), 1, kBlockBytes);
        }
        above = std::move(blocks.back());
        blocks.clear();
        record_slabs::release(record);
    }
    EXPECT_LT(resident_bytes(), before + kBlocks * kBlockBytes / 5) << "before the blocks " << before;
}

// The same for blocks made by another thread, in its own arena of the allocator, as the helper pool's threads
// make a log's data: small blocks and larger ones.
TEST(RecordSlabs, ClosingALogGivesBackTheHeapPagesOtherThreadsMadeForIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps the freed pages itself, out of reach of the heap's trim";
#endif
    record_slabs::Pool open_log;
    {
        record_slabs::Filling filling(open_log);
        record_slabs::release(record_slabs::allocate(64));
    }
    constexpr size_t kBytes = size_t(32) << 20;
    for (const size_t block_bytes : {size_t(24), size_t(100), size_t(2048)}) {
        const size_t before = resident_bytes();
        {
            record_slabs::Pool closing;
            void* record = nullptr;
            {
                record_slabs::Filling filling(closing);
                record = record_slabs::allocate(64);
            }
            std::vector<std::unique_ptr<char[]>> blocks(kBytes / block_bytes);
            std::thread maker([&] {
                for (auto& block : blocks) {
                    block.reset(new char[block_bytes]);
                    std::memset(block.get(), 1, block_bytes);
                }
            });
            maker.join();
            blocks.clear();
            blocks.shrink_to_fit();
            record_slabs::release(record);
        }
        EXPECT_LT(resident_bytes(), before + kBytes / 5) << "blocks of " << block_bytes << " bytes, before " << before;
    }
}

// The records of all logs count towards one limit, large records as well as slabs.
TEST(RecordSlabs, LargeRecordsCountTowardsTheLimitOfAllLogs) {
    const size_t before = record_slabs::held_bytes();
    EXPECT_GT(record_slabs::limit(), size_t(0));
    void* large = record_slabs::allocate_large(size_t(8) << 20);
    EXPECT_EQ(record_slabs::held_bytes(), before + (size_t(8) << 20));
    record_slabs::set_limit(before + (size_t(4) << 20));
    EXPECT_TRUE(record_slabs::over_limit());
    record_slabs::release_large(large);
    EXPECT_FALSE(record_slabs::over_limit());
    record_slabs::set_limit(0);
    EXPECT_EQ(record_slabs::held_bytes(), before);
}

// A search added over a loaded log gives its lines' grown match lists places in the log's slabs: the lines
// show the search, and closing the log, with the search or after it was removed, leaves no slab behind.
TEST(RecordSlabs, MatchListsOfALaterSearchGoWithTheirLog) {
    char tmpl[] = "/tmp/trelvan-slabs-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path path = std::filesystem::path(tmpl) / "c.log";
    constexpr size_t kLines = 50000;
    {
        std::ofstream out(path);
        for (size_t i = 0; i < kLines; ++i) out << "2024-05-01T10:00:00.000000000Z line " << i << " of the log\n";
    }
    for (const bool remove_first : {false, true}) {
        SCOPED_TRACE(remove_first ? "search removed before closing" : "closed with the search");
        KubeSvc kube(2);
        const size_t before = record_slabs::mapped_bytes();
        auto log = open_file_log_stream(kube, {}, nullptr, path);
        ASSERT_TRUE(wait_until([&] { return log->lines->read()->size() == kLines; }, std::chrono::seconds(120)));
        const WorkerSender sender = log->search_svc->read()->sender;
        ASSERT_TRUE(SearchSvc::search(sender, std::nullopt, "line", "line", std::nullopt));
        ASSERT_TRUE(wait_until([&] {
            auto svc = log->search_svc->read();
            return svc->searches.size() == 1 && svc->findings.at(svc->searches[0]).size() == kLines;
        }, std::chrono::seconds(120)));
        const SearchPtr search = log->search_svc->read()->searches[0];
        {
            auto lines = log->lines->read();
            for (size_t i = 0; i < kLines; i += kLines / 10) {
                const auto matches = (*lines)[i]->matches();
                ASSERT_EQ(matches.size(), 1u);
                EXPECT_EQ(matches[0].lock(), search);
            }
        }
        if (remove_first) {
            ASSERT_TRUE(SearchSvc::remove_search(sender, search));
            ASSERT_TRUE(wait_until([&] { return log->search_svc->read()->searches.empty(); }));
            EXPECT_FALSE(log->lines->read()->front()->has_matches());
        }
        log.reset();
        EXPECT_TRUE(wait_until([&] { return record_slabs::mapped_bytes() == before; }))
            << "before " << before << ", closed " << record_slabs::mapped_bytes();
        EXPECT_TRUE(kube.runtime().wait_idle(std::chrono::milliseconds(5000)));
    }
    std::filesystem::remove_all(tmpl);
}

// Threads filling one log's pool side by side share its current slab, piece by piece: what the log maps is
// its records and at most two slabs (the current one and the next, mapped ahead) and a piece per thread more,
// not a partly filled slab per thread.
TEST(RecordSlabs, ThreadsFillingOneLogShareItsSlabs) {
    constexpr int kThreads = 8;
    constexpr size_t kRecord = 200, kPerThread = size_t(3) << 20;
    const size_t before = record_slabs::mapped_bytes();
    std::vector<std::vector<void*>> records(kThreads);
    {
        record_slabs::Pool pool;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                record_slabs::Filling filling(pool);
                for (size_t n = 0; n < kPerThread; n += kRecord) {
                    void* r = record_slabs::allocate(kRecord);
                    if (r) std::memset(r, t, kRecord);  // every byte handed out is there to be written
                    records[size_t(t)].push_back(r);
                }
            });
        for (auto& thread : threads) thread.join();
        size_t handed = 0;
        for (const auto& own : records) {
            for (void* r : own) ASSERT_NE(r, nullptr);
            handed += own.size() * kRecord;
        }
        EXPECT_LE(record_slabs::mapped_bytes() - before, handed + record_slabs::kFirstSlabBytes +
                                                             2 * record_slabs::kSlabBytes +
                                                             kThreads * record_slabs::kPieceBytes);
    }
    for (const auto& own : records)
        for (void* r : own) record_slabs::release(r);
    EXPECT_EQ(record_slabs::mapped_bytes(), before);
}

// A piece takes the holds of the records it may make when it is cut, and gives back the ones it did not
// make when it is used up: records let go of at once, while their piece is still being filled by threads
// side by side, never take their slab with them, and once the pool and the last record are gone nothing
// stays mapped.
TEST(RecordSlabs, RecordsLetGoOfWhileTheirPieceFillsLeaveTheSlabToTheOthers) {
    constexpr int kThreads = 4;
    constexpr size_t kRecord = 24, kPerThread = 200000;
    const size_t before = record_slabs::mapped_bytes();
    std::vector<std::vector<unsigned char*>> kept(kThreads);
    {
        record_slabs::Pool pool;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                record_slabs::Filling filling(pool);
                for (size_t n = 0; n < kPerThread; ++n) {
                    auto* r = static_cast<unsigned char*>(record_slabs::allocate(kRecord));
                    ASSERT_NE(r, nullptr);
                    std::memset(r, t + 1, kRecord);
                    if (n % 2 == 0) record_slabs::release(r);
                    else kept[size_t(t)].push_back(r);
                }
            });
        for (auto& thread : threads) thread.join();
    }
    for (int t = 0; t < kThreads; ++t)
        for (unsigned char* r : kept[size_t(t)])
            for (size_t i = 0; i < kRecord; ++i) ASSERT_EQ(r[i], t + 1);  // still mapped, still its own
    for (const auto& own : kept)
        for (unsigned char* r : own) record_slabs::release(r);
    EXPECT_EQ(record_slabs::mapped_bytes(), before);
}

// When no slab can be mapped any more, allocate gives nothing and the caller uses the general allocator; the
// piece that was used up is let go of once, however often the thread asks again, so the slab goes exactly
// with its last record. Run in a child whose address space is capped (the sanitizers reserve far more than
// any cap leaves room for).
TEST(RecordSlabs, AFilledUpAddressSpaceLetsGoOfEachPieceOnce) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit under a cap";
#else
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<void*> records;
        records.reserve(size_t(1) << 20);
        long vm_kb = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0) vm_kb = std::atol(line.c_str() + 7);
        const rlimit cap{rlim_t(vm_kb) * 1024 + (rlim_t(48) << 20), rlim_t(vm_kb) * 1024 + (rlim_t(48) << 20)};
        if (vm_kb == 0 || setrlimit(RLIMIT_AS, &cap) != 0) _exit(2);
        const size_t before = record_slabs::mapped_bytes();
        {
            record_slabs::Pool pool;
            record_slabs::Filling filling(pool);
            while (void* r = record_slabs::allocate(200)) {
                std::memset(r, 1, 200);
                records.push_back(r);
                if (records.size() == records.capacity()) _exit(3);  // the cap never took
            }
            for (int again = 0; again < 5; ++again)
                if (record_slabs::allocate(200)) _exit(4);
        }
        for (void* r : records) record_slabs::release(r);
        _exit(record_slabs::mapped_bytes() == before ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}
