// The launcher built to pass the setup program's exit code on: after the
// wait it exits with the child's code and traces it; its own failures keep
// their Windows errors and the line is left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher_main.h"
#include "os/sim.h"
#include "sim_medium.h"

namespace {

using testing_medium::Line;
using testing_medium::Lines;
using testing_medium::MakeMachine;
using testing_medium::RunWith;

TEST(ExitCodeTest, TheSetupProgramsCodeIsPassedOn) {
  const struct {
    const char* name;
    uint32_t childCode;
    sim::Call failing;  // kStartProcess: nothing fails
    uint32_t error;
    uint32_t exitCode;
    const char16_t* codeLine;  // nullptr: no such line
  } cases[] = {
      {"success", 0, sim::Call::kStartProcess, 0, 0, u"Setup program exit code: 0 (0x0)\n"},
      {"restart needed", 3010, sim::Call::kStartProcess, 0, 3010,
       u"Setup program exit code: 3010 (0xBC2)\n"},
      {"restart started", 1641, sim::Call::kStartProcess, 0, 1641,
       u"Setup program exit code: 1641 (0x669)\n"},
      {"install failed", 1603, sim::Call::kStartProcess, 0, 1603,
       u"Setup program exit code: 1603 (0x643)\n"},
      // The code the launcher returns when the program is not on the medium:
      // only the trace tells them apart.
      {"the child's 2", 2, sim::Call::kStartProcess, 0, 2, u"Setup program exit code: 2 (0x2)\n"},
      {"a crash", 0xC0000005, sim::Call::kStartProcess, 0, 0xC0000005,
       u"Setup program exit code: -1073741819 (0xC0000005)\n"},
      {"reading the code fails", 3010, sim::Call::kReadExitCode, 6, 6, nullptr},
      {"reading the code fails silently", 3010, sim::Call::kReadExitCode, 0, 31, nullptr},
      {"the wait fails", 3010, sim::Call::kWaitForProcess, 6, 6, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_MACHINE_ROW(c.name);
    sim::Machine& machine = MakeMachine(true, u"6.1");
    machine.childExitCode = c.childCode;
    if (c.failing != sim::Call::kStartProcess) sim::FailCall(c.failing, c.error);
    EXPECT_EQ(RunWith(u"/x"), c.exitCode);
    Lines expected = {
        Line(u"Entering the Setup helper\n"),
        u"64bit system",
        u"OS is Win7",
        Line(u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe /x\n"),
        Line(u"Calling the setup : D:\\Win7\\Install_CD\\Setup.exe /x\n"),
        Line(u"LpCmdLine is: /x\n"),
        Line(u"Setup call Successful\n"),
    };
    if (c.codeLine != nullptr) expected.push_back(Line(c.codeLine));
    expected.push_back(Line(u"Exiting the Setup helper\n"));
    EXPECT_EQ(machine.debugOutput, expected);
    // The code is read after the wait and before the handles are closed.
    std::vector<std::string> events = {"CreateProcessW", "WaitForSingleObject",
                                       "GetExitCodeProcess", "CloseHandle", "CloseHandle"};
    if (c.failing == sim::Call::kWaitForProcess) events.erase(events.begin() + 2);
    const std::vector<std::string> tail(machine.events.end() - events.size(), machine.events.end());
    EXPECT_EQ(tail, events);
  }
}

// A setup program that cannot be started: the launcher's own error, and no
// code to read.
TEST(ExitCodeTest, NothingStartedKeepsTheLaunchersError) {
  sim::Machine& machine = MakeMachine(true, u"6.1");
  machine.childExitCode = 3010;
  sim::FailCall(sim::Call::kStartProcess, 5);
  EXPECT_EQ(RunWith(u"/x"), 5u);
  EXPECT_EQ(machine.debugOutput.back(), Line(u"Exiting the Setup helper\n"));
  for (const std::string& event : machine.events) EXPECT_NE(event, "GetExitCodeProcess");
}

}  // namespace
