#include "launcher/launcher_main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/sim.h"
#include "sim_medium.h"

namespace {

using testing_medium::ExpectAllClosed;
using testing_medium::Line;
using testing_medium::MakeMachine;
using testing_medium::RunWith;
using Lines = std::vector<std::u16string>;

// One typical run, line for line: 64-bit Windows 7, the medium's root as the
// current directory, an argument text that is handed on unchanged.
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

  ASSERT_EQ(machine.processStarts.size(), 1u);
  const sim::ProcessStart& start = machine.processStarts[0];
  EXPECT_EQ(start.application, u"D:\\Win7\\Install_CD\\Setup.exe");
  EXPECT_EQ(start.commandLine, u"D:\\Win7\\Install_CD\\Setup.exe /S");
  EXPECT_TRUE(start.inheritHandles);
  EXPECT_EQ(start.creationFlags, 0u);

  const std::vector<std::u16string> resolved = {u".\\Win7\\Install_CD\\Setup.exe  "};
  EXPECT_EQ(machine.resolvedPaths, resolved);
  // The wait comes before the handles are closed, and nothing follows them.
  const std::vector<std::string> tail(machine.events.end() - 4, machine.events.end());
  const std::vector<std::string> expectedTail = {"CreateProcessW", "WaitForSingleObject",
                                                 "CloseHandle", "CloseHandle"};
  EXPECT_EQ(tail, expectedTail);
  ExpectAllClosed();
}

struct RowCase {
  const char16_t* version;
  const char16_t* setupPathLine;  // with the command line for "/x"
  const char16_t* application;
  const char16_t* missingLine;
};

const RowCase kRows[] = {
    {u"6.1", u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe /x\n",
     u"D:\\Win7\\Install_CD\\Setup.exe", u"Path not Found! - D:\\Win7\\Install_CD\\Setup.exe\n"},
    {u"6.2", u"Vista Setup Path: D:\\Win8\\Install_CD\\Setup.exe /x\n",
     u"D:\\Win8\\Install_CD\\Setup.exe", u"Path not Found! - D:\\Win8\\Install_CD\\Setup.exe\n"},
    {u"6.3", u"Winblue Setup Path: D:\\WinBlue\\Install_CD\\Setup.exe /x\n",
     u"D:\\WinBlue\\Install_CD\\Setup.exe",
     u"Path not Found! - D:\\WinBlue\\Install_CD\\Setup.exe\n"},
    {u"5.1", u"XP Setup Path: .\\XP\\Install_CD\\Setup.exe   /x\n",
     u"D:\\XP\\Install_CD\\Setup.exe", u"Path not Found! - D:\\XP\\Install_CD\\Setup.exe \n"},
};

TEST(LauncherMainTest, EachRowStartsItsOwnSetupProgram) {
  for (const RowCase& row : kRows) {
    sim::Machine& machine = MakeMachine(false, row.version);
    EXPECT_EQ(RunWith(u"/x"), 0);
    ASSERT_EQ(machine.debugOutput.size(), 8u);
    EXPECT_EQ(machine.debugOutput[3], Line(row.setupPathLine));
    ASSERT_EQ(machine.processStarts.size(), 1u);
    EXPECT_EQ(machine.processStarts[0].application, row.application);
    const std::u16string message = row.setupPathLine;
    const std::u16string commandLine =
        message.substr(message.find(u": ") + 2, message.size() - message.find(u": ") - 3);
    EXPECT_EQ(machine.processStarts[0].commandLine, commandLine);
    EXPECT_EQ(machine.debugOutput[4], Line(u"Calling the setup : " + commandLine + u"\n"));
    ExpectAllClosed();
  }
}

TEST(LauncherMainTest, EachRowReportsItsMissingSetupProgram) {
  for (const RowCase& row : kRows) {
    sim::Machine& machine = sim::Reset();
    machine.time = {9, 5, 3, 42};
    machine.threadId = 0xA1C;
    machine.currentDirectory = u"D:\\";
    sim::SetStringValue(sim::View::k32, testing_medium::kVersionKey, u"CurrentVersion",
                        row.version);
    EXPECT_EQ(RunWith(u"/s"), 2);  // ERROR_FILE_NOT_FOUND
    ASSERT_EQ(machine.debugOutput.size(), 4u);
    EXPECT_EQ(machine.debugOutput[3], Line(row.missingLine));
    EXPECT_TRUE(machine.processStarts.empty());
    ExpectAllClosed();
  }
}

TEST(LauncherMainTest, EmptyArgumentTextLeavesTheHeadAndItsBlanks) {
  sim::Machine& machine = MakeMachine(false, u"5.1");
  EXPECT_EQ(RunWith(u""), 0);
  EXPECT_EQ(machine.processStarts.at(0).commandLine, u".\\XP\\Install_CD\\Setup.exe   ");
  EXPECT_EQ(machine.debugOutput[5], Line(u"LpCmdLine is: \n"));
  MakeMachine(false, u"6.2");
  EXPECT_EQ(RunWith(u""), 0);
  EXPECT_EQ(sim::Current().processStarts.at(0).commandLine, u"D:\\Win8\\Install_CD\\Setup.exe ");
}

// A medium copied to a folder with blanks: the child gets its own name in
// quotation marks, except in the XP row whose head is relative.
TEST(LauncherMainTest, BlanksInTheMediumPathAreQuoted) {
  sim::Machine& machine = MakeMachine(true, u"6.1", u"D:\\Release Media\\Product");
  EXPECT_EQ(RunWith(u"/x"), 0);
  EXPECT_EQ(machine.processStarts.at(0).application,
            u"D:\\Release Media\\Product\\Win7\\Install_CD\\Setup.exe");
  EXPECT_EQ(machine.processStarts.at(0).commandLine,
            u"\"D:\\Release Media\\Product\\Win7\\Install_CD\\Setup.exe\" /x");
  EXPECT_EQ(
      machine.debugOutput[3],
      Line(u"Vista Setup Path: \"D:\\Release Media\\Product\\Win7\\Install_CD\\Setup.exe\" /x\n"));

  MakeMachine(false, u"5.1", u"D:\\Release Media\\Product");
  EXPECT_EQ(RunWith(u"/x"), 0);
  EXPECT_EQ(sim::Current().processStarts.at(0).commandLine, u".\\XP\\Install_CD\\Setup.exe   /x");
}

// Without administrator rights the version key still opens for reading.
TEST(LauncherMainTest, StandardUserStillGetsItsOwnRelease) {
  sim::Machine& machine = MakeMachine(true, u"6.1");
  sim::AddKey(sim::View::k64, testing_medium::kVersionKey, os::kKeyRead);
  EXPECT_EQ(RunWith(u""), 0);
  EXPECT_EQ(machine.processStarts.at(0).application, u"D:\\Win7\\Install_CD\\Setup.exe");
}

TEST(LauncherMainTest, ARefusedVersionKeyTakesTheXPRow) {
  sim::Machine& machine = MakeMachine(true, u"6.1");
  sim::AddKey(sim::View::k64, testing_medium::kVersionKey, 0);
  EXPECT_EQ(RunWith(u""), 0);
  EXPECT_EQ(machine.debugOutput[1], u"64bit system");
  EXPECT_EQ(machine.debugOutput[2],
            u"can't read reg SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion,error code:0x5");
  EXPECT_EQ(machine.debugOutput[3], u"OS is XP");
  EXPECT_EQ(machine.processStarts.at(0).application, u"D:\\XP\\Install_CD\\Setup.exe");
}

struct FailureCase {
  const char* name;
  void (*arrange)();
  const char16_t* argumentText;
  uint32_t exitCode;
  Lines tail;  // the trace after "Entering", the architecture and the release
};

const FailureCase kFailures[] = {
    {"resolution fails", [] { sim::FailCall(sim::Call::kResolveFullPath, 3); }, u"", 3, {}},
    {"setup path too long",
     [] { sim::Current().currentDirectory = u"D:\\" + std::u16string(1000, u'd'); },
     u"",
     206,
     {}},
    {"setup program missing",
     [] { sim::Current().currentDirectory = u"E:\\"; },
     u"",
     2,
     {Line(u"Path not Found! - E:\\Win7\\Install_CD\\Setup.exe\n")}},
    {"not the medium's root",
     [] { sim::Current().currentDirectory = u"D:\\Win7"; },
     u"",
     2,
     {Line(u"Path not Found! - D:\\Win7\\Win7\\Install_CD\\Setup.exe\n")}},
    {"setup program is a directory",
     [] { sim::AddEntry(u"D:\\Win7\\Install_CD\\Setup.exe", sim::EntryKind::kDirectory); },
     u"/x",
     5,
     {Line(u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe /x\n"),
      Line(u"Calling the setup : D:\\Win7\\Install_CD\\Setup.exe /x\n"),
      Line(u"LpCmdLine is: /x\n"), Line(u"Setup call Failed\n"),
      Line(u"Exiting the Setup helper\n")}},
    {"setup program not executable",
     [] { sim::AddEntry(u"D:\\Win7\\Install_CD\\Setup.exe", sim::EntryKind::kNotExecutable); },
     u"/x",
     193,
     {Line(u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe /x\n"),
      Line(u"Calling the setup : D:\\Win7\\Install_CD\\Setup.exe /x\n"),
      Line(u"LpCmdLine is: /x\n"), Line(u"Setup call Failed\n"),
      Line(u"Exiting the Setup helper\n")}},
    {"process creation fails",
     [] { sim::FailCall(sim::Call::kStartProcess, 1455); },  // ERROR_COMMITMENT_LIMIT
     u"",
     1455,
     {Line(u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe \n"),
      Line(u"Calling the setup : D:\\Win7\\Install_CD\\Setup.exe \n"), Line(u"LpCmdLine is: \n"),
      Line(u"Setup call Failed\n"), Line(u"Exiting the Setup helper\n")}},
    {"process creation fails without an error code",
     [] { sim::FailCall(sim::Call::kStartProcess, 0); },
     u"",
     31,  // ERROR_GEN_FAILURE: never a failure reported as success
     {Line(u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe \n"),
      Line(u"Calling the setup : D:\\Win7\\Install_CD\\Setup.exe \n"), Line(u"LpCmdLine is: \n"),
      Line(u"Setup call Failed\n"), Line(u"Exiting the Setup helper\n")}},
};

TEST(LauncherMainTest, FailurePaths) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    sim::Machine& machine = MakeMachine(true, u"6.1");
    c.arrange();
    EXPECT_EQ(RunWith(c.argumentText), c.exitCode);
    Lines expected = {Line(u"Entering the Setup helper\n"), u"64bit system", u"OS is Win7"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(machine.debugOutput, expected);
    ExpectAllClosed();
  }
}

TEST(LauncherMainTest, ACommandLineThatDoesNotFitStartsNothing) {
  sim::Machine& machine = MakeMachine(true, u"6.1");
  EXPECT_EQ(RunWith(std::u16string(2018, u'x')), 0);
  EXPECT_EQ(machine.processStarts.at(0).commandLine.size(), 2047u);

  MakeMachine(true, u"6.1");
  EXPECT_EQ(RunWith(std::u16string(2019, u'x')), 206);
  const Lines expected = {Line(u"Entering the Setup helper\n"), u"64bit system", u"OS is Win7",
                          Line(u"Command line too long, the setup is not called\n"),
                          Line(u"Exiting the Setup helper\n")};
  EXPECT_EQ(sim::Current().debugOutput, expected);
  EXPECT_TRUE(sim::Current().processStarts.empty());
}

// Lines that carry a long command line are shortened; the child still gets
// all of it.
TEST(LauncherMainTest, LongCommandLinesAreShortenedInTheTraceOnly) {
  sim::Machine& machine = MakeMachine(true, u"6.1");
  const std::u16string argumentText(1500, u'a');
  EXPECT_EQ(RunWith(argumentText), 0);
  EXPECT_EQ(machine.processStarts.at(0).commandLine,
            u"D:\\Win7\\Install_CD\\Setup.exe " + argumentText);
  for (size_t i : {3, 4, 5}) {
    EXPECT_EQ(machine.debugOutput[i].size(), 1023u);
    EXPECT_EQ(machine.debugOutput[i].substr(1019), u"...\n");
  }
  EXPECT_EQ(machine.debugOutput[6], Line(u"Setup call Successful\n"));
}

}  // namespace
