// The rule that takes each reliable frame once: a table of scenarios, each a
// list of frames from one sender at made-up times, with how the session is
// classified and whether the sequence is new. A new sequence is taken.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "acceptance.h"

namespace {

using mesnet::protocol::SessionSequence;
using Session = SessionSequence::Session;
using std::chrono::milliseconds;

constexpr uint64_t kMaxSession = std::numeric_limits<uint64_t>::max();
constexpr uint32_t kMaxSequence = std::numeric_limits<uint32_t>::max();

struct Step {
    uint64_t session;
    int64_t atMs; // since the made-up clock's start
    Session expected;
    std::optional<uint32_t> sequence{}; // checked (and taken when new) unless Stale
    bool isNew = false;
};

struct Scenario {
    std::string label;
    std::vector<Step> steps;
    milliseconds quiet = mesnet::protocol::kSessionQuiet;
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.label;
}

std::vector<Scenario> scenarios() {
    constexpr auto C = Session::Current;
    constexpr auto N = Session::Newer;
    constexpr auto S = Session::Stale;
    return {
        {"FirstFrameIsNewerEvenSessionZero", {{0, 0, N, 1, true}, {0, 1, C, 1, false}}},
        {"SequencesGrowAndRepeatsAreRetransmissions",
         {{10, 0, N, 1, true},
          {10, 1, C, 1, false},
          {10, 2, C, 2, true},
          {10, 3, C, 1, false},
          {10, 4, C, 2, false},
          {10, 5, C, 3, true}}},
        {"GapAfterGivenUpFrameIsAllowed",
         {{10, 0, N, 1, true}, {10, 1, C, 5, true}, {10, 2, C, 4, false}}},
        {"FirstSequenceNeedNotBeOne", {{10, 0, N, 0, true}, {10, 1, C, 0, false}}},
        {"MaxSequence",
         {{10, 0, N, kMaxSequence - 1, true},
          {10, 1, C, kMaxSequence, true},
          {10, 2, C, kMaxSequence, false}}},
        {"NewerSessionForgetsTheSequence",
         {{10, 0, N, 7, true}, {11, 1, N, 1, true}, {11, 2, C, 1, false}}},
        {"RestartLongAfterIsNewer", {{10, 0, N, 3, true}, {20, 100000, N, 3, true}}},
        {"OlderSessionWithinQuietIsStale",
         {{10, 0, N, 3, true}, {9, 4999, S}, {10, 4999, C, 3, false}, {10, 5000, C, 4, true}}},
        {"OlderSessionAfterQuietReplaces",
         {{10, 0, N, 3, true}, {9, 5000, N, 1, true}, {10, 5001, N, 1, true}}},
        {"CurrentFramesKeepTheSessionHeard",
         {{10, 0, N, 1, true}, {10, 4000, C}, {9, 8999, S}, {9, 9000, N}}},
        {"StaleFramesDoNotKeepItHeard",
         {{10, 0, N, 1, true}, {9, 3000, S}, {9, 4999, S}, {9, 5000, N, 1, true}}},
        {"StaleLeavesTheSequence",
         {{10, 0, N, 2, true}, {9, 1, S}, {10, 2, C, 2, false}, {10, 3, C, 3, true}}},
        {"MaxSessionThenZeroIsStale",
         {{kMaxSession, 0, N, 1, true}, {0, 1, S}, {kMaxSession, 2, C}}},
        {"ShortQuietTime", {{10, 0, N}, {9, 99, S}, {9, 100, N}}, milliseconds(100)},
    };
}

class SessionSequenceRule : public testing::TestWithParam<Scenario> {};

TEST_P(SessionSequenceRule, ClassifiesEachFrame) {
    const Scenario& scenario = GetParam();
    const SessionSequence::Clock::time_point start{std::chrono::hours(1)};
    SessionSequence rule(scenario.quiet);
    uint64_t current = 0;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
        const Step& step = scenario.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(rule.observe(step.session, start + milliseconds(step.atMs)), step.expected);
        if (step.expected != Session::Stale)
            current = step.session;
        EXPECT_EQ(rule.session(), current);
        if (!step.sequence)
            continue;
        EXPECT_EQ(rule.isNew(*step.sequence), step.isNew);
        if (step.isNew)
            rule.take(*step.sequence);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SessionSequenceRule, testing::ValuesIn(scenarios()),
                         [](const auto& info) { return info.param.label; });

} // namespace
