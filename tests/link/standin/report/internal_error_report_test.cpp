// An error the network thread survives is told once for each reason, on
// stderr at once (and to the log and the desktop behind it), and a flood of
// distinct reasons is cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "link/standin/link_report.h"

namespace {

std::size_t linesOf(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(InternalErrorReport, IsToldOnceForEachReasonAndBounded) {
    testing::internal::CaptureStderr();
    mesnet::base::reportInternalError("std::bad_alloc");
    mesnet::base::reportInternalError("std::bad_alloc");
    mesnet::base::reportInternalError("vector::reserve");
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "mesnet: internal error: std::bad_alloc; the link goes on\n"
                    "mesnet: internal error: vector::reserve; the link goes on\n");

    testing::internal::CaptureStderr();
    for (int i = 0; i < 100; ++i)
        mesnet::base::reportInternalError("reason " + std::to_string(i));
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(linesOf(said), 30u) << "32 reasons at most, two told above";
}

} // namespace
