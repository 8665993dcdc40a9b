// The host tests' entry. After every test, each simulated machine it went
// through must have had every key and handle closed exactly once and no
// fault recorded: the check runs here so that no test can forget it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/sim.h"

namespace {

class MachineCheck : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& /*test*/) override {
    const std::vector<std::string> problems = sim::TakeProblems();
    EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Appended behind the result printer, which hears of a test's end after
  // this check: a failure found here is printed with its test.
  testing::UnitTest::GetInstance()->listeners().Append(new MachineCheck);
  return RUN_ALL_TESTS();
}
