// The link state a phone is shown, after each thing its terminal's link saw.
#include <gtest/gtest.h>

#include "tools/web_terminal/server/link_state.h"

namespace {

using web_terminal::LinkEvent;
using web_terminal::LinkState;

struct Step {
    LinkState from;
    LinkEvent event;
    LinkState to;
};

class LinkStateStep : public testing::TestWithParam<Step> {};

TEST_P(LinkStateStep, Goes) {
    EXPECT_EQ(web_terminal::nextLinkState(GetParam().from, GetParam().event), GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkStateStep,
    testing::Values(Step{LinkState::Connecting, LinkEvent::Answered, LinkState::Registered},
                    Step{LinkState::Connecting, LinkEvent::Silent, LinkState::Connecting},
                    Step{LinkState::Registered, LinkEvent::Silent, LinkState::Connecting},
                    Step{LinkState::Registered, LinkEvent::OffAir, LinkState::OffAir},
                    // Off the air until the base answers again, not "connecting".
                    Step{LinkState::OffAir, LinkEvent::Silent, LinkState::OffAir},
                    Step{LinkState::OffAir, LinkEvent::Answered, LinkState::Registered}));

} // namespace
