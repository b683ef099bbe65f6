// The rule that takes each reliable frame once within a binding: a table of
// scenarios, each a list of sequences from one sender with whether each is
// new; a new sequence is taken. A new binding starts the window afresh.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "link/protocol/acceptance.h"

namespace {

using mesnet::protocol::SequenceWindow;

constexpr uint32_t kMaxSequence = std::numeric_limits<uint32_t>::max();

struct Step {
    std::optional<uint32_t> sequence; // none: a new binding
    bool isNew = false;
};
const Step kNewBinding{};

struct Scenario {
    std::string label;
    std::vector<Step> steps;
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.label;
}

std::vector<Scenario> scenarios() {
    return {
        {"FirstSequenceIsNewEvenZero", {{0, true}, {0, false}}},
        {"SequencesGrowAndRepeatsAreRetransmissions",
         {{1, true}, {1, false}, {2, true}, {1, false}, {2, false}, {3, true}}},
        {"GapAfterAGivenUpFrameIsAllowed", {{1, true}, {5, true}, {4, false}, {6, true}}},
        {"MaxSequence", {{kMaxSequence - 1, true}, {kMaxSequence, true}, {kMaxSequence, false}}},
        {"NewBindingStartsAfresh", {{7, true}, kNewBinding, {1, true}, {1, false}, {7, true}}},
        {"NewBindingBeforeAnything", {kNewBinding, {3, true}}},
    };
}

class SequenceWindowRule : public testing::TestWithParam<Scenario> {};

TEST_P(SequenceWindowRule, TakesEachSequenceOnce) {
    SequenceWindow window;
    std::optional<uint32_t> last;
    const auto& steps = GetParam().steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        if (!step.sequence) {
            window.reset();
            last.reset();
        } else {
            EXPECT_EQ(window.isNew(*step.sequence), step.isNew);
            if (step.isNew) {
                window.take(*step.sequence);
                last = step.sequence;
            }
        }
        EXPECT_EQ(window.last(), last);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SequenceWindowRule, testing::ValuesIn(scenarios()),
                         [](const auto& info) { return info.param.label; });

} // namespace
