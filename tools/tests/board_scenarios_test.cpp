// The scenario table, played on the board: every row shows what it shows in
// keypad-replay.

#include "board_run.h"
#include "session/scenarios.h"

#include <gtest/gtest.h>

namespace {

using session::Scenario;

class BoardScenario : public testing::TestWithParam<Scenario> {};

TEST_P(BoardScenario, ShowsWhatTheUserSees) {
    const Scenario& s = GetParam();
    const board_test::Run run = board_test::run_on_board(s.variant, s.script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(s.only_milestones ? session::milestones(run.output) : run.output, s.expected);
}

INSTANTIATE_TEST_SUITE_P(Sessions, BoardScenario, testing::ValuesIn(session::scenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
