#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspect/product.h"
#include "launcher/launcher_main.h"
#include "os/sim.h"
#include "sim_medium.h"

namespace {

using testing_medium::ExpectAllClosed;
using testing_medium::Line;
using testing_medium::MakeMachine;
using testing_medium::RunWith;
using Lines = std::vector<std::u16string>;

constexpr const char16_t* kKey64 = testing_medium::kUninstallKey64;
constexpr const char16_t* kKey32 = testing_medium::kUninstallKey32;

// One typical run, line for line: 64-bit Windows 7, "/s", the product not
// yet installed.
TEST(SilentInstallTest, TypicalRun) {
  sim::Machine& machine = MakeMachine(true, u"6.1");
  EXPECT_EQ(RunWith(u"/s"), 0);
  const Lines expected = {
      Line(u"Entering the Setup helper\n"),
      u"64bit system",
      u"OS is Win7",
      Line(u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe /s\n"),
      Line(u"Calling the setup : D:\\Win7\\Install_CD\\Setup.exe /s\n"),
      Line(u"LpCmdLine is: /s\n"),
      Line(u"Enter silent install mode.\n"),
      Line(u"install mode is fresh.\n"),
      Line(u"IssPath is: D:\\Win7\\Install_CD\\setup.iss\n"),
      Line(u"commandLine is: D:\\Win7\\Install_CD\\Setup.exe /s /f1 \" "
           u"D:\\Win7\\Install_CD\\setup.iss \"\n"),
      Line(u"Setup call Successful\n"),
      Line(u"Exiting the Setup helper\n"),
  };
  EXPECT_EQ(machine.debugOutput, expected);
  ASSERT_EQ(machine.processStarts.size(), 1u);
  EXPECT_EQ(machine.processStarts[0].application, u"D:\\Win7\\Install_CD\\Setup.exe");
  EXPECT_EQ(machine.processStarts[0].commandLine,
            u"D:\\Win7\\Install_CD\\Setup.exe /s /f1 \" D:\\Win7\\Install_CD\\setup.iss \"");

  // The version key, then exactly one uninstall key, both for reading only.
  ASSERT_EQ(machine.keyOpens.size(), 2u);
  EXPECT_EQ(machine.keyOpens[1].path, kKey64);
  EXPECT_EQ(machine.keyOpens[1].access, 0x20019u);
  const std::vector<std::u16string> resolved = {u".\\Win7\\Install_CD\\Setup.exe  ",
                                                u".\\Win7\\Install_CD\\setup.iss"};
  EXPECT_EQ(machine.resolvedPaths, resolved);
  ExpectAllClosed();
}

struct ModeCase {
  const char* name;
  bool native64;
  const char16_t* version;
  void (*arrange)();
  const char16_t* testedKey;
  const char16_t* modeLine;
  const char16_t* commandLine;
};

const ModeCase kModes[] = {
    {"32-bit, installed", false, u"6.2", [] { sim::AddKey(sim::View::k32, kKey32); }, kKey32,
     u"install mode is update.\n",
     u"D:\\Win8\\Install_CD\\Setup.exe /s /f1 \" D:\\Win8\\Install_CD\\update.iss \""},
    {"64-bit, installed for 32-bit programs", true, u"6.3",
     [] { sim::AddKey(sim::View::k32, kKey32); }, kKey64, u"install mode is update.\n",
     u"D:\\WinBlue\\Install_CD\\Setup.exe /s /f1 \" D:\\WinBlue\\Install_CD\\update.iss \""},
    {"64-bit, key only in the 64-bit view", true, u"6.1",
     [] { sim::AddKey(sim::View::k64, kKey32); }, kKey64, u"install mode is fresh.\n",
     u"D:\\Win7\\Install_CD\\Setup.exe /s /f1 \" D:\\Win7\\Install_CD\\setup.iss \""},
    {"GUID in lower case", false, u"6.1",
     [] {
       sim::AddKey(sim::View::k32,
                   u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                   u"{5e0d7b94-21c6-4f3a-9d82-6a17c40e3b58}");
     },
     kKey32, u"install mode is update.\n",
     u"D:\\Win7\\Install_CD\\Setup.exe /s /f1 \" D:\\Win7\\Install_CD\\update.iss \""},
    {"readable but not writable, as for a standard user", false, u"6.1",
     [] { sim::AddKey(sim::View::k32, kKey32, os::kKeyRead); }, kKey32,
     u"install mode is update.\n",
     u"D:\\Win7\\Install_CD\\Setup.exe /s /f1 \" D:\\Win7\\Install_CD\\update.iss \""},
    {"refused", true, u"6.1", [] { sim::AddKey(sim::View::k32, kKey32, 0); }, kKey64,
     u"install mode is fresh.\n",
     u"D:\\Win7\\Install_CD\\Setup.exe /s /f1 \" D:\\Win7\\Install_CD\\setup.iss \""},
    {"XP, not installed", false, u"5.1", [] {}, kKey32, u"install mode is fresh.\n",
     u".\\XP\\Install_CD\\Setup.exe   /s /f1 \" D:\\XP\\Install_CD\\setup.iss \""},
    {"XP, installed", true, u"5.2", [] { sim::AddKey(sim::View::k32, kKey32); }, kKey64,
     u"install mode is update.\n",
     u".\\XP\\Install_CD\\Setup.exe   /s /f1 \" D:\\XP\\Install_CD\\update.iss \""},
};

TEST(SilentInstallTest, InstallModeAndResponseFile) {
  for (const ModeCase& c : kModes) {
    SCOPED_TRACE(c.name);
    sim::Machine& machine = MakeMachine(c.native64, c.version);
    c.arrange();
    EXPECT_EQ(RunWith(u"/s"), 0);
    ASSERT_EQ(machine.keyOpens.size(), 2u);
    EXPECT_EQ(machine.keyOpens[1].path, c.testedKey);
    ASSERT_EQ(machine.debugOutput.size(), 12u);
    EXPECT_EQ(machine.debugOutput[7], Line(c.modeLine));
    EXPECT_EQ(machine.processStarts.at(0).commandLine, c.commandLine);
    EXPECT_EQ(machine.debugOutput[9],
              Line(u"commandLine is: " + std::u16string(c.commandLine) + u"\n"));
    ExpectAllClosed();
  }
}

// An empty key is a registration all the same.
TEST(SilentInstallTest, AnEmptyKeyCountsAsInstalled) {
  sim::Reset();
  sim::AddKey(sim::View::k32, kKey32);
  EXPECT_TRUE(inspect::IsProductRegistered(kKey32));
  EXPECT_FALSE(inspect::IsProductRegistered(kKey64));
  ExpectAllClosed();
}

TEST(SilentInstallTest, OnlyExactlySlashSEntersSilentMode) {
  for (const char16_t* text :
       {u"/S", u"-s", u"/s ", u" /s", u"\"/s\"", u"/s /v", u"//s", u"s", u""}) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(text)));
    sim::Machine& machine = MakeMachine(true, u"6.1");
    sim::AddKey(sim::View::k32, kKey32);
    EXPECT_EQ(RunWith(text), 0);
    EXPECT_EQ(machine.keyOpens.size(), 1u);
    EXPECT_EQ(machine.debugOutput.size(), 8u);
    EXPECT_EQ(machine.processStarts.at(0).commandLine,
              u"D:\\Win7\\Install_CD\\Setup.exe " + std::u16string(text));
  }
}

TEST(SilentInstallTest, AResponseFileThatCannotBeResolvedStartsNothing) {
  sim::Machine& machine = MakeMachine(false, u"6.1");
  sim::FailCall(sim::Call::kResolveFullPath, 161, 1);  // ERROR_BAD_PATHNAME, second call
  EXPECT_EQ(RunWith(u"/s"), 161);
  const Lines tail(machine.debugOutput.end() - 3, machine.debugOutput.end());
  const Lines expected = {Line(u"install mode is fresh.\n"),
                          Line(u"IssPath could not be resolved: .\\Win7\\Install_CD\\setup.iss\n"),
                          Line(u"Exiting the Setup helper\n")};
  EXPECT_EQ(tail, expected);
  EXPECT_TRUE(machine.processStarts.empty());
  ExpectAllClosed();
}

// The root's depth sets the resolved setup path's length: "D:\" + n units +
// "\Win7\Install_CD\Setup.exe" is n + 29 units, and "update.iss" is one unit
// longer than "Setup.exe".
std::u16string RootFor(size_t setupPathLength) {
  return u"D:\\" + std::u16string(setupPathLength - 29, u'd');
}

TEST(SilentInstallTest, AResponseFilePathThatDoesNotFitStartsNothing) {
  sim::Machine& machine = MakeMachine(false, u"6.1", RootFor(1023));
  sim::AddKey(sim::View::k32, kKey32);
  EXPECT_EQ(RunWith(u"/s"), 206);
  EXPECT_EQ(machine.debugOutput[machine.debugOutput.size() - 2],
            Line(u"IssPath could not be resolved: .\\Win7\\Install_CD\\update.iss\n"));
  EXPECT_TRUE(machine.processStarts.empty());
}

// Base " /s" and extension ` /f1 " <path> "` add 12 units to two paths of
// the same length: 2 x 1017 + 12 = 2046 fits, 2 x 1018 + 12 = 2048 does not.
TEST(SilentInstallTest, AnExtendedCommandLineThatDoesNotFitStartsNothing) {
  sim::Machine& machine = MakeMachine(false, u"6.1", RootFor(1017));
  EXPECT_EQ(RunWith(u"/s"), 0);
  EXPECT_EQ(machine.processStarts.at(0).commandLine.size(), 2046u);
  EXPECT_EQ(machine.debugOutput[9].substr(1019), u"...\n");  // the trace line is cut

  sim::Machine& deeper = MakeMachine(false, u"6.1", RootFor(1018));
  EXPECT_EQ(RunWith(u"/s"), 206);
  const Lines tail(deeper.debugOutput.end() - 2, deeper.debugOutput.end());
  const Lines expected = {Line(u"Command line too long, the setup is not called\n"),
                          Line(u"Exiting the Setup helper\n")};
  EXPECT_EQ(tail, expected);
  EXPECT_EQ(deeper.debugOutput[deeper.debugOutput.size() - 3].substr(23, 12), u"IssPath is: ");
  EXPECT_TRUE(deeper.processStarts.empty());
  ExpectAllClosed();
}

}  // namespace
