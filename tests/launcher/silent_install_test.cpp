/*
 * Runs the whole launcher against a simulated Windows machine and checks what an argument text of
 * exactly "/s" adds to an ordinary run. A test builds a machine, registers or omits the product's
 * uninstall key, calls RunWith, and then compares what the machine recorded: trace lines, registry
 * opens and child processes. The key's state decides between setup.iss and update.iss, and the
 * chosen file is appended to the child's command line as a /f1 option. Arranging must come after
 * MakeMachine, because the sim calls take no machine argument and act on the one just made. The
 * last tests cover argument texts that only resemble "/s" and paths long enough to prevent a
 * start.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher_main.h"
#include "os/sim.h"
#include "sim_medium.h"

namespace {

using testing_medium::CommandLineOf;
using testing_medium::Join;
using testing_medium::KeyOpens;
using testing_medium::kRead;
using testing_medium::kRead64;
using testing_medium::kRowTraces;
using testing_medium::kVersionKey;
using testing_medium::Line;
using testing_medium::Lines;
using testing_medium::MakeMachine;
using testing_medium::RowTrace;
using testing_medium::RunWith;
using testing_medium::Starts;

// The name the launcher opens on 64-bit Windows. Tests never register the product under it: they
// add kKey32 to one registry view and expect this name to reach only the 32-bit view.
constexpr const char16_t* kKey64 = testing_medium::kUninstallKey64;
// The name opened on 32-bit Windows, and the one used for registering the product in either view.
constexpr const char16_t* kKey32 = testing_medium::kUninstallKey32;

// One typical run, line for line: 64-bit Windows 7, "/s", the product not
// yet installed.
TEST(SilentInstallTest, TypicalRun) {
  sim::Machine& machine = MakeMachine(true, u"6.1");
  EXPECT_EQ(RunWith(u"/s"), 0);
  // "Calling the setup" is traced before the response file is chosen, so it shows the command line
  // without /f1. The later "commandLine is" line shows the extended one that the child really
  // gets.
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
  // The blanks inside the quotation marks around the response file path are part of the expected
  // text, so the comparison fails if they are trimmed.
  const Starts starts = {
      {u"D:\\Win7\\Install_CD\\Setup.exe",
       u"D:\\Win7\\Install_CD\\Setup.exe /s /f1 \" D:\\Win7\\Install_CD\\setup.iss \"", true, 0}};
  EXPECT_EQ(machine.processStarts, starts);

  // The version key, then exactly one uninstall key, both for reading only.
  const KeyOpens keyOpens = {{kVersionKey, kRead64, 0}, {kKey64, kRead, 2}};
  EXPECT_EQ(machine.keyOpens, keyOpens);
  const std::vector<std::u16string> resolved = {u".\\Win7\\Install_CD\\Setup.exe  ",
                                                u".\\Win7\\Install_CD\\setup.iss"};
  // Both stored paths are resolved as they stand, the program's with its two trailing blanks. Only
  // the response file of the chosen mode is resolved, so update.iss does not appear in a fresh
  // install.
  EXPECT_EQ(machine.resolvedPaths, resolved);
}

// Every row with both of its response files, on 32-bit Windows where the
// product registers under the plain uninstall key.
TEST(SilentInstallTest, EveryRowWithBothResponseFiles) {
  for (const RowTrace& row : kRowTraces) {
    for (const bool installed : {false, true}) {
      // The std::string is needed because two C strings cannot be joined with +.
      SCOPED_MACHINE_ROW(std::string(row.name) + (installed ? ", update" : ", fresh"));
      sim::Machine& machine = MakeMachine(false, row.version);
      if (installed) sim::AddKey(sim::View::k32, kKey32);
      EXPECT_EQ(RunWith(u"/s"), 0);
      const std::u16string base = CommandLineOf(row, u"/s");
      // The response file path is absolute in every row, even in the XP row, where the base
      // command line starts with a relative path.
      const std::u16string responseFile = installed ? row.updateIss : row.setupIss;
      const std::u16string commandLine = base + u" /f1 \" " + responseFile + u" \"";
      const Lines expected = {
          Line(u"Entering the Setup helper\n"),
          u"32bit system",
          row.releaseMessage,
          Line(row.setupPathLabel + base + u"\n"),
          Line(u"Calling the setup : " + base + u"\n"),
          Line(u"LpCmdLine is: /s\n"),
          Line(u"Enter silent install mode.\n"),
          Line(installed ? u"install mode is update.\n" : u"install mode is fresh.\n"),
          Line(u"IssPath is: " + responseFile + u"\n"),
          Line(u"commandLine is: " + commandLine + u"\n"),
          Line(u"Setup call Successful\n"),
          Line(u"Exiting the Setup helper\n"),
      };
      EXPECT_EQ(machine.debugOutput, expected);
      const Starts starts = {{row.program, commandLine, true, 0}};
      EXPECT_EQ(machine.processStarts, starts);
      // A failed open is recorded too, so a fresh install shows the same single attempt with
      // result 2, file not found, in place of 0.
      const KeyOpens keyOpens = {{kVersionKey, kRead, 0}, {kKey32, kRead, installed ? 0 : 2}};
      EXPECT_EQ(machine.keyOpens, keyOpens);
    }
  }
}

// Which one key is tested, and what its state makes of the install. The
// mode shows in the response file the child gets.
struct ModeCase {
  const char* name;
  bool native64;
  const char16_t* version;
  // A plain function pointer, so the lambdas in the table cannot capture anything. It runs after
  // MakeMachine and before the launcher.
  void (*arrange)();
  KeyOpens keyOpens;  // the version key's, then the one uninstall key's
  const char16_t* commandLine;
};

// An update needs the open to succeed, that is, result 0. Any other result here, 2 for a missing
// key or 5 for a refused one, leads to a fresh install and setup.iss instead of ending the run.
const ModeCase kModes[] = {
    {"64-bit, installed for 32-bit programs",
     true,
     u"6.3",
     [] { sim::AddKey(sim::View::k32, kKey32); },
     {{kVersionKey, kRead64, 0}, {kKey64, kRead, 0}},
     u"D:\\WinBlue\\Install_CD\\Setup.exe /s /f1 \" D:\\WinBlue\\Install_CD\\update.iss \""},
    {"64-bit, key only in the 64-bit view",
     true,
     u"6.1",
     [] { sim::AddKey(sim::View::k64, kKey32); },
     {{kVersionKey, kRead64, 0}, {kKey64, kRead, 2}},
     u"D:\\Win7\\Install_CD\\Setup.exe /s /f1 \" D:\\Win7\\Install_CD\\setup.iss \""},
    {"GUID in lower case",
     false,
     u"6.1",
     [] {
       // Registered in lower case, as some installers write the product code.
       std::u16string lower = kKey32;
       // Lowers the whole key path, not just the GUID. The launcher still opens kKey32 as spelled,
       // so the expected result 0 shows that the lookup ignores case.
       for (char16_t& c : lower)
         if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
       sim::AddKey(sim::View::k32, lower);
     },
     {{kVersionKey, kRead, 0}, {kKey32, kRead, 0}},
     u"D:\\Win7\\Install_CD\\Setup.exe /s /f1 \" D:\\Win7\\Install_CD\\update.iss \""},
    {"readable but not writable, as for a standard user",
     false,
     u"6.1",
     [] { sim::AddKey(sim::View::k32, kKey32, os::kKeyRead); },
     {{kVersionKey, kRead, 0}, {kKey32, kRead, 0}},
     u"D:\\Win7\\Install_CD\\Setup.exe /s /f1 \" D:\\Win7\\Install_CD\\update.iss \""},
    {"refused",
     true,
     u"6.1",
     [] { sim::AddKey(sim::View::k32, kKey32, 0); },
     {{kVersionKey, kRead64, 0}, {kKey64, kRead, 5}},
     u"D:\\Win7\\Install_CD\\Setup.exe /s /f1 \" D:\\Win7\\Install_CD\\setup.iss \""},
    {"XP, 64-bit, installed",
     true,
     u"5.2",
     [] { sim::AddKey(sim::View::k32, kKey32); },
     {{kVersionKey, kRead64, 0}, {kKey64, kRead, 0}},
     u".\\XP\\Install_CD\\Setup.exe   /s /f1 \" D:\\XP\\Install_CD\\update.iss \""},
};

TEST(SilentInstallTest, InstallModeComesFromOneUninstallKey) {
  for (const ModeCase& c : kModes) {
    SCOPED_MACHINE_ROW(c.name);
    sim::Machine& machine = MakeMachine(c.native64, c.version);
    c.arrange();
    EXPECT_EQ(RunWith(u"/s"), 0);
    EXPECT_EQ(machine.keyOpens, c.keyOpens);
    // Stops the test before the next line indexes an empty list if no child was started.
    ASSERT_EQ(machine.processStarts.size(), 1u);
    EXPECT_EQ(machine.processStarts[0].commandLine, c.commandLine);
  }
}

// Anything but exactly "/s" goes to the child unchanged, and no uninstall
// key is even looked at.
TEST(SilentInstallTest, OnlyExactlySlashSEntersSilentMode) {
  // The match is case-sensitive and nothing is trimmed or unquoted: "/S", "/s " and "\"/s\"" all
  // miss. The blank in " /s" survives as well, giving two blanks after Setup.exe.
  const struct {
    const char16_t* argumentText;
    const char16_t* commandLine;
  } cases[] = {
      {u"/S", u"D:\\Win7\\Install_CD\\Setup.exe /S"},
      {u"-s", u"D:\\Win7\\Install_CD\\Setup.exe -s"},
      {u"/s ", u"D:\\Win7\\Install_CD\\Setup.exe /s "},
      {u" /s", u"D:\\Win7\\Install_CD\\Setup.exe  /s"},
      {u"\"/s\"", u"D:\\Win7\\Install_CD\\Setup.exe \"/s\""},
      {u"/s /v", u"D:\\Win7\\Install_CD\\Setup.exe /s /v"},
      {u"//s", u"D:\\Win7\\Install_CD\\Setup.exe //s"},
      {u"s", u"D:\\Win7\\Install_CD\\Setup.exe s"},
      {u"", u"D:\\Win7\\Install_CD\\Setup.exe "},
  };
  for (const auto& c : cases) {
    SCOPED_MACHINE_ROW(testing::PrintToString(std::u16string(c.argumentText)));
    sim::Machine& machine = MakeMachine(true, u"6.1");
    // The product is registered, so a run that wrongly turned silent would find the key and hand
    // update.iss to the child.
    sim::AddKey(sim::View::k32, kKey32);
    EXPECT_EQ(RunWith(c.argumentText), 0);
    const std::u16string commandLine = c.commandLine;
    const Lines expected = {
        Line(u"Entering the Setup helper\n"),
        u"64bit system",
        u"OS is Win7",
        Line(u"Vista Setup Path: " + commandLine + u"\n"),
        Line(u"Calling the setup : " + commandLine + u"\n"),
        Line(u"LpCmdLine is: " + std::u16string(c.argumentText) + u"\n"),
        Line(u"Setup call Successful\n"),
        Line(u"Exiting the Setup helper\n"),
    };
    EXPECT_EQ(machine.debugOutput, expected);
    // The list holds the version key alone; even a failed look at an uninstall key would add an
    // entry and break the comparison.
    const KeyOpens keyOpens = {{kVersionKey, kRead64, 0}};
    EXPECT_EQ(machine.keyOpens, keyOpens);
    const Starts starts = {{u"D:\\Win7\\Install_CD\\Setup.exe", commandLine, true, 0}};
    EXPECT_EQ(machine.processStarts, starts);
  }
}

// Paths at their limits: "D:\" and n units, then "\Win7\Install_CD\Setup.exe"
// (26 units) or "\Win7\Install_CD\setup.iss" (26) or "update.iss" (27). Lines
// that carry such a path are cut to 1,023 units: "...\n" behind the first
// 1,019.
struct LimitCase {
  const char* name;
  size_t rootUnits;  // the n units behind "D:\"
  bool installed;
  uint32_t exitCode;
  Lines silentTrace;           // after "LpCmdLine is: /s\n"
  std::u16string commandLine;  // empty: no child is started
};

TEST(SilentInstallTest, PathsAndCommandLinesAtTheirLimits) {
  const std::u16string d988(988, u'd');
  const LimitCase cases[] = {
      // Setup path 1,023 units, update.iss 1,024: it does not fit.
      {"response file path of 1,024 units",
       994,
       true,
       206,
       {Line(u"Enter silent install mode.\n"), Line(u"install mode is update.\n"),
        Line(u"IssPath could not be resolved: .\\Win7\\Install_CD\\update.iss\n"),
        Line(u"Exiting the Setup helper\n")},
       u""},
      // Two paths of 1,017 units, " /s" and ` /f1 "  "` make 2,046.
      {"extended command line of 2,046 units",
       988,
       false,
       0,
       {Line(u"Enter silent install mode.\n"), Line(u"install mode is fresh.\n"),
        Line(u"IssPath is: D:\\" + std::u16string(981, u'd') + u"...\n"),
        Line(u"commandLine is: D:\\" + std::u16string(977, u'd') + u"...\n"),
        Line(u"Setup call Successful\n"), Line(u"Exiting the Setup helper\n")},
       u"D:\\" + d988 + u"\\Win7\\Install_CD\\Setup.exe /s /f1 \" D:\\" + d988 +
           u"\\Win7\\Install_CD\\setup.iss \""},
      // Two of 1,018 units would make 2,048: nothing is started.
      {"extended command line of 2,048 units",
       989,
       false,
       206,
       {Line(u"Enter silent install mode.\n"), Line(u"install mode is fresh.\n"),
        Line(u"IssPath is: D:\\" + std::u16string(981, u'd') + u"...\n"),
        Line(u"Command line too long, the setup is not called\n"),
        Line(u"Exiting the Setup helper\n")},
       u""},
  };
  for (const LimitCase& c : cases) {
    SCOPED_MACHINE_ROW(c.name);
    sim::Machine& machine = MakeMachine(false, u"6.1", u"D:\\" + std::u16string(c.rootUnits, u'd'));
    // Being installed matters to the first case: update.iss is one unit longer than setup.iss, and
    // that unit takes the path from 1,023 to 1,024.
    if (c.installed) sim::AddKey(sim::View::k32, kKey32);
    EXPECT_EQ(RunWith(u"/s"), c.exitCode);
    // One head serves all cases, since every root is longer than the part that survives the cut.
    // Label, drive and d's make 996 units in both cut lines: 18 + 3 + 975 and 20 + 3 + 973. These
    // lines precede the silent steps, so they appear even when nothing is started.
    const Lines head = {
        Line(u"Entering the Setup helper\n"),
        u"32bit system",
        u"OS is Win7",
        Line(u"Vista Setup Path: D:\\" + std::u16string(975, u'd') + u"...\n"),
        Line(u"Calling the setup : D:\\" + std::u16string(973, u'd') + u"...\n"),
        Line(u"LpCmdLine is: /s\n"),
    };
    EXPECT_EQ(machine.debugOutput, Join(head, c.silentTrace));
    if (c.commandLine.empty()) {
      EXPECT_TRUE(machine.processStarts.empty());
    } else {
      ASSERT_EQ(machine.processStarts.size(), 1u);
      // Only trace lines are cut; the child must receive the full command line.
      EXPECT_EQ(machine.processStarts[0].commandLine, c.commandLine);
    }
  }
}

}  // namespace
