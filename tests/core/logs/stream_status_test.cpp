#include <gtest/gtest.h>

#include "core/logs/stream_status.hpp"

using namespace trelvan;

TEST(StreamStatus, FailuresKeepTheirPlaceAndChangesRepaint) {
    int changes = 0;
    auto status = std::make_shared<StreamStatus>([&] { ++changes; });
    status->set_failure("p/a", "Bad Request");
    status->set_failure("p/b", "Internal Server Error");
    status->set_failure("p/a", "connection refused");  // replaces, keeps its place
    status->set_failure("p/a", "connection refused");  // nothing new: no repaint
    EXPECT_EQ(changes, 3);
    using F = StreamStatus::Failure;
    EXPECT_EQ(status->snapshot().failures, (std::vector<F>{{"p/a", "connection refused"}, {"p/b", "Internal Server Error"}}));

    status->clear_failure("p/a");
    status->clear_failure("p/none");  // unknown: no repaint
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(status->snapshot().failures, (std::vector<F>{{"p/b", "Internal Server Error"}}));
}

TEST(StreamStatus, RequestsInFlightAreCountedByTheirGuards) {
    auto status = std::make_shared<StreamStatus>();
    {
        StreamRequestGuard first(status);
        StreamRequestGuard second(status);
        EXPECT_EQ(status->snapshot().in_flight, 2u);
    }
    EXPECT_EQ(status->snapshot().in_flight, 0u);
    status->end_request();  // an unmatched end never wraps around
    EXPECT_EQ(status->snapshot().in_flight, 0u);
    StreamRequestGuard none(nullptr);
}

// A named source is listed while its request is on its way; one that ended normally is told apart.
TEST(StreamStatus, NamedRequestsAreListedAndFinishedSourcesToldApart) {
    auto status = std::make_shared<StreamStatus>();
    status->begin_request("web/app");
    status->begin_request("api/app");
    status->begin_request();
    EXPECT_EQ(status->snapshot().in_flight, 3u);
    EXPECT_EQ(status->snapshot().asking, (std::vector<std::string>{"web/app", "api/app"}));
    status->end_request("web/app");
    EXPECT_EQ(status->snapshot().asking, (std::vector<std::string>{"api/app"}));
    EXPECT_EQ(status->snapshot().in_flight, 2u);

    status->set_waiting("job/init", "ended; no lines");
    status->set_finished("job/init", "ended; no lines");  // the same reason, now finished: a change
    using F = StreamStatus::Failure;
    EXPECT_EQ(status->snapshot().failures, (std::vector<F>{{"job/init", "ended; no lines", true, true}}));
}
