// The combination a release ships: a pinned launcher that passes the setup
// program's exit code on. The code is the setup program's only once the
// check has passed and the program ran; a refusal keeps its own error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher_main.h"
#include "os/sim.h"
#include "pinning/pinned_machine.h"
#include "sim_medium.h"

namespace {

using testing_medium::Join;
using testing_medium::Line;
using testing_medium::Lines;
using testing_medium::RunWith;
using testing_pinned::MakePinnedMachine;

const Lines kWin7Normal = {Line(u"Entering the Setup helper\n"),
                           u"32bit system",
                           u"OS is Win7",
                           Line(u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe /x\n"),
                           Line(u"Calling the setup : D:\\Win7\\Install_CD\\Setup.exe /x\n"),
                           Line(u"LpCmdLine is: /x\n")};

TEST(PinnedExitCodeTest, TheCodeIsTheSetupProgramsOnceItRan) {
  const struct {
    const char* name;
    uint32_t childCode;
    bool replaced;  // the row's folder re-pointed between the check and the start
    uint32_t exitCode;
    Lines trace;  // after the base command line
  } cases[] = {
      {"restart needed",
       3010,
       false,
       3010,
       {Line(u"Pinned files checked: 1\n"), Line(u"Setup call Successful\n"),
        Line(u"Setup program exit code: 3010 (0xBC2)\n"), Line(u"Exiting the Setup helper\n")}},
      {"a crash's code, all 32 bits",
       0xC0000005,
       false,
       0xC0000005,
       {Line(u"Pinned files checked: 1\n"), Line(u"Setup call Successful\n"),
        Line(u"Setup program exit code: -1073741819 (0xC0000005)\n"),
        Line(u"Exiting the Setup helper\n")}},
      {"replaced at the start: the refusal's own code",
       3010,
       true,
       577,
       {Line(u"Pinned files checked: 1\n"),
        Line(u"Pinned file was replaced after its check: D:\\Win7\\Install_CD\\Setup.exe\n"),
        Line(u"Exiting the Setup helper\n")}},
  };
  for (const auto& c : cases) {
    SCOPED_MACHINE_ROW(c.name);
    sim::Machine& machine = MakePinnedMachine(u"6.1", false);
    machine.childExitCode = c.childCode;
    if (c.replaced) machine.whileStarting = [] { sim::Repoint(u"D:\\Win7"); };
    EXPECT_EQ(RunWith(u"/x"), c.exitCode);
    EXPECT_EQ(machine.debugOutput, Join(kWin7Normal, c.trace));
  }
}

TEST(PinnedExitCodeTest, ARefusedFileKeepsItsError) {
  sim::Machine& machine = MakePinnedMachine(u"6.2", false);
  machine.childExitCode = 3010;
  EXPECT_EQ(RunWith(u"/x"), 577u);
  EXPECT_TRUE(machine.processStarts.empty());
  EXPECT_EQ(machine.debugOutput.back(), Line(u"Exiting the Setup helper\n"));
}

}  // namespace
