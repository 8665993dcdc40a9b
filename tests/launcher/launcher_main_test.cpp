#include "launcher/launcher_main.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "launcher/media_layout.h"
#include "os/sim.h"
#include "sim_medium.h"

namespace {

using testing_medium::CommandLineOf;
using testing_medium::Join;
using testing_medium::kRowTraces;
using testing_medium::Line;
using testing_medium::Lines;
using testing_medium::MakeEmptyMedium;
using testing_medium::MakeMachine;
using testing_medium::RowTrace;
using testing_medium::RunWith;
using testing_medium::Starts;

// One typical run, line for line and call for call: 64-bit Windows 7, the
// medium's root as the current directory, an argument text that is handed on
// unchanged.
TEST(LauncherMainTest, TypicalRun) {
  sim::Machine& machine = MakeMachine(true, u"6.1");
  EXPECT_EQ(RunWith(u"/S"), 0);
  const Lines expected = {
      Line(u"Entering the Setup helper\n"),
      u"64bit system",
      u"OS is Win7",
      Line(u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe /S\n"),
      Line(u"Calling the setup : D:\\Win7\\Install_CD\\Setup.exe /S\n"),
      Line(u"LpCmdLine is: /S\n"),
      Line(u"Setup call Successful\n"),
      Line(u"Exiting the Setup helper\n"),
  };
  EXPECT_EQ(machine.debugOutput, expected);
  const Starts starts = {
      {u"D:\\Win7\\Install_CD\\Setup.exe", u"D:\\Win7\\Install_CD\\Setup.exe /S", true, 0}};
  EXPECT_EQ(machine.processStarts, starts);
  // The key is closed before anything else happens, and the wait comes
  // before the child's handles are closed.
  const std::vector<std::string> events = {
      "GetNativeSystemInfo",
      "RegOpenKeyExW SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
      "RegQueryValueExW",
      "RegCloseKey",
      "GetFullPathNameW .\\Win7\\Install_CD\\Setup.exe  ",
      "GetFileAttributesW D:\\Win7\\Install_CD\\Setup.exe",
      "CreateProcessW",
      "WaitForSingleObject",
      "CloseHandle",
      "CloseHandle",
  };
  EXPECT_EQ(machine.events, events);
}

// The table of expected traces has a row for every row of the layout: a row
// added to the launcher without its expectation fails here.
TEST(LauncherMainTest, EveryRowOfTheLayoutHasItsExpectedTrace) {
  ASSERT_EQ(std::size(kRowTraces), launcher::kMediaRowCount);
  for (const launcher::MediaRow& layoutRow : launcher::MediaLayout) {
    const std::u16string folder = layoutRow.folder;
    size_t found = 0;
    for (const RowTrace& row : kRowTraces)
      if (folder == row.folder) ++found;
    EXPECT_EQ(found, 1u) << testing::PrintToString(folder);
  }
}

TEST(LauncherMainTest, EachRowStartsItsOwnSetupProgram) {
  for (const RowTrace& row : kRowTraces) {
    SCOPED_MACHINE_ROW(row.name);
    sim::Machine& machine = MakeMachine(false, row.version);
    EXPECT_EQ(RunWith(u"/x"), 0);
    const std::u16string commandLine = CommandLineOf(row, u"/x");
    const Lines expected = {
        Line(u"Entering the Setup helper\n"),
        u"32bit system",
        row.releaseMessage,
        Line(row.setupPathLabel + commandLine + u"\n"),
        Line(u"Calling the setup : " + commandLine + u"\n"),
        Line(u"LpCmdLine is: /x\n"),
        Line(u"Setup call Successful\n"),
        Line(u"Exiting the Setup helper\n"),
    };
    EXPECT_EQ(machine.debugOutput, expected);
    const Starts starts = {{row.program, commandLine, true, 0}};
    EXPECT_EQ(machine.processStarts, starts);
  }
}

TEST(LauncherMainTest, EachRowReportsItsMissingSetupProgram) {
  for (const RowTrace& row : kRowTraces) {
    SCOPED_MACHINE_ROW(row.name);
    sim::Machine& machine = MakeEmptyMedium(false, row.version);
    EXPECT_EQ(RunWith(u"/s"), 2);  // ERROR_FILE_NOT_FOUND
    const Lines expected = {Line(u"Entering the Setup helper\n"), u"32bit system",
                            row.releaseMessage, Line(row.missingLine)};
    EXPECT_EQ(machine.debugOutput, expected);
    EXPECT_TRUE(machine.processStarts.empty());
  }
}

// Also a medium copied to a folder with blanks: the child gets its own name
// in quotation marks, except in the XP row whose head is relative.
TEST(LauncherMainTest, HeadsForAnEmptyArgumentTextAndForBlanksInTheMediumPath) {
  const struct {
    const char* name;
    const char16_t* version;
    const char16_t* root;
    const char16_t* argumentText;
    const char16_t* releaseMessage;
    Lines trace;  // after the release
    sim::ProcessStart start;
  } cases[] = {
      {"XP, empty argument text",
       u"5.1",
       u"D:\\",
       u"",
       u"OS is XP",
       {Line(u"XP Setup Path: .\\XP\\Install_CD\\Setup.exe   \n"),
        Line(u"Calling the setup : .\\XP\\Install_CD\\Setup.exe   \n"), Line(u"LpCmdLine is: \n")},
       {u"D:\\XP\\Install_CD\\Setup.exe", u".\\XP\\Install_CD\\Setup.exe   ", true, 0}},
      {"Win8, empty argument text",
       u"6.2",
       u"D:\\",
       u"",
       u"OS is Win8",
       {Line(u"Vista Setup Path: D:\\Win8\\Install_CD\\Setup.exe \n"),
        Line(u"Calling the setup : D:\\Win8\\Install_CD\\Setup.exe \n"), Line(u"LpCmdLine is: \n")},
       {u"D:\\Win8\\Install_CD\\Setup.exe", u"D:\\Win8\\Install_CD\\Setup.exe ", true, 0}},
      {"Win7, blanks in the medium path",
       u"6.1",
       u"D:\\Release Media\\Product",
       u"/x",
       u"OS is Win7",
       {Line(u"Vista Setup Path: \"D:\\Release Media\\Product\\Win7\\Install_CD\\Setup.exe\" /x\n"),
        Line(u"Calling the setup : \"D:\\Release Media\\Product\\Win7\\Install_CD\\Setup.exe\" "
             u"/x\n"),
        Line(u"LpCmdLine is: /x\n")},
       {u"D:\\Release Media\\Product\\Win7\\Install_CD\\Setup.exe",
        u"\"D:\\Release Media\\Product\\Win7\\Install_CD\\Setup.exe\" /x", true, 0}},
      {"XP, blanks in the medium path",
       u"5.1",
       u"D:\\Release Media\\Product",
       u"/x",
       u"OS is XP",
       {Line(u"XP Setup Path: .\\XP\\Install_CD\\Setup.exe   /x\n"),
        Line(u"Calling the setup : .\\XP\\Install_CD\\Setup.exe   /x\n"),
        Line(u"LpCmdLine is: /x\n")},
       {u"D:\\Release Media\\Product\\XP\\Install_CD\\Setup.exe",
        u".\\XP\\Install_CD\\Setup.exe   /x", true, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_MACHINE_ROW(c.name);
    sim::Machine& machine = MakeMachine(false, c.version, c.root);
    EXPECT_EQ(RunWith(c.argumentText), 0);
    const Lines head = {Line(u"Entering the Setup helper\n"), u"32bit system", c.releaseMessage};
    EXPECT_EQ(machine.debugOutput,
              Join(Join(head, c.trace),
                   {Line(u"Setup call Successful\n"), Line(u"Exiting the Setup helper\n")}));
    const Starts starts = {c.start};
    EXPECT_EQ(machine.processStarts, starts);
  }
}

struct FailureCase {
  const char* name;
  void (*arrange)(sim::Machine& machine);
  const char16_t* argumentText;
  uint32_t exitCode;
  Lines tail;  // the trace after "Entering", the architecture and the release
};

const Lines kFailedToStart = {Line(u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe /x\n"),
                              Line(u"Calling the setup : D:\\Win7\\Install_CD\\Setup.exe /x\n"),
                              Line(u"LpCmdLine is: /x\n"), Line(u"Setup call Failed\n"),
                              Line(u"Exiting the Setup helper\n")};

const FailureCase kFailures[] = {
    {"not the medium's root",
     [](sim::Machine& machine) { machine.currentDirectory = u"D:\\Win7"; },
     u"/x",
     2,
     {Line(u"Path not Found! - D:\\Win7\\Win7\\Install_CD\\Setup.exe\n")}},
    {"setup program is a directory",
     [](sim::Machine&) {
       sim::AddEntry(u"D:\\Win7\\Install_CD\\Setup.exe", sim::EntryKind::kDirectory);
     },
     u"/x", 5, kFailedToStart},
    {"setup program not executable",
     [](sim::Machine&) {
       sim::AddEntry(u"D:\\Win7\\Install_CD\\Setup.exe", sim::EntryKind::kNotExecutable);
     },
     u"/x", 193, kFailedToStart},
    {"process creation fails without an error code",
     [](sim::Machine&) { sim::FailCall(sim::Call::kStartProcess, 0); }, u"/x",
     31,  // ERROR_GEN_FAILURE: never a failure reported as success
     kFailedToStart},
};

TEST(LauncherMainTest, FailurePaths) {
  for (const FailureCase& c : kFailures) {
    SCOPED_MACHINE_ROW(c.name);
    sim::Machine& machine = MakeMachine(true, u"6.1");
    c.arrange(machine);
    EXPECT_EQ(RunWith(c.argumentText), c.exitCode);
    const Lines head = {Line(u"Entering the Setup helper\n"), u"64bit system", u"OS is Win7"};
    EXPECT_EQ(machine.debugOutput, Join(head, c.tail));
  }
}

// The setup program was started but the wait for it failed: not the end of
// the setup program, so the exit code is the wait's error, never 0. Both
// handles are still closed (the fixture checks each once), and the trace is
// that of a start.
TEST(LauncherMainTest, FailedWaitExitsWithItsError) {
  const struct {
    const char* name;
    uint32_t waitError;   // 0: the wait failed without saying why
    uint32_t closeError;  // 0: the closes succeed
    uint32_t exitCode;
  } cases[] = {
      {"error given", 6, 0, 6},              // ERROR_INVALID_HANDLE
      {"no error given", 0, 0, 31},          // ERROR_GEN_FAILURE
      {"closes failing after it", 6, 1, 6},  // the wait's error, not the close's
  };
  for (const auto& c : cases) {
    SCOPED_MACHINE_ROW(c.name);
    sim::Machine& machine = MakeMachine(true, u"6.1");
    sim::FailCall(sim::Call::kWaitForProcess, c.waitError);
    if (c.closeError != 0) sim::FailCall(sim::Call::kCloseObject, c.closeError);
    EXPECT_EQ(RunWith(u"/x"), c.exitCode);
    const Lines expected = {
        Line(u"Entering the Setup helper\n"),
        u"64bit system",
        u"OS is Win7",
        Line(u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe /x\n"),
        Line(u"Calling the setup : D:\\Win7\\Install_CD\\Setup.exe /x\n"),
        Line(u"LpCmdLine is: /x\n"),
        Line(u"Setup call Successful\n"),
        Line(u"Exiting the Setup helper\n"),
    };
    EXPECT_EQ(machine.debugOutput, expected);
    const std::vector<std::string> tail(machine.events.end() - 4, machine.events.end());
    const std::vector<std::string> events = {"CreateProcessW", "WaitForSingleObject", "CloseHandle",
                                             "CloseHandle"};
    EXPECT_EQ(tail, events);
  }
}

// By default the setup program's own code is not read: 3010 or a failure
// of the install still ends the launcher with 0.
TEST(LauncherMainTest, TheSetupProgramsCodeIsNotPassedOnByDefault) {
  for (const uint32_t childCode : {3010u, 1603u, 2u}) {
    SCOPED_MACHINE_ROW(std::to_string(childCode));
    sim::Machine& machine = MakeMachine(true, u"6.1");
    machine.childExitCode = childCode;
    EXPECT_EQ(RunWith(u"/x"), 0u);
    for (const std::string& event : machine.events) EXPECT_NE(event, "GetExitCodeProcess");
  }
}

}  // namespace
