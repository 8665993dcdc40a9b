// Bad input through the whole pass: hostile argument texts, odd registry
// values, paths at their limits, and every platform call failing in turn.
// Each case gives the trace, the exit code and the child's command line it
// must produce, written out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_main.h"
#include "os/sim.h"
#include "sim_medium.h"

namespace {

using testing_medium::CommandLineOf;
using testing_medium::Join;
using testing_medium::kVersionKey;
using testing_medium::Line;
using testing_medium::Lines;
using testing_medium::MakeMachine;
using testing_medium::RowNamed;
using testing_medium::RowTrace;
using testing_medium::RunWith;

// The constants of this file are initialised in the order of their definition, so the longer
// traces built from these three must stay below them.
const std::u16string kEntering = Line(u"Entering the Setup helper\n");
const std::u16string kSuccessful = Line(u"Setup call Successful\n");
// A trace ends with this line only when the run gets past the setup path. If that path cannot be
// resolved or is not found, the run stops without it.
const std::u16string kExiting = Line(u"Exiting the Setup helper\n");

// The string as little-endian UTF-16 in a value of exactly size bytes, zeros behind it.
// Bytes(u"6.1", 16383) is 6 bytes of text and 16,377 zeros.
std::vector<uint8_t> Bytes(const std::u16string& s, size_t size) {
  std::vector<uint8_t> bytes(size, 0);
  // A unit is written only when both its bytes fit, so a string too long for the size is cut at a
  // whole unit and an odd last byte stays 0.
  for (size_t i = 0; i < s.size() && 2 * i + 1 < size; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(s[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(s[i] >> 8);
  }
  return bytes;
}

struct BadInput {
  const char* name;
  // Decides which view the version key is read from, so an arrange function that changes that key
  // must use k64 for true and k32 for false.
  bool native64;
  // After a medium at D:\ with "6.1" in the version key and the product
  // registered for 32-bit programs.
  std::function<void(sim::Machine& machine)> arrange;
  // Handed to the launcher as it stands, without the start-up's cut; the last test of the file
  // covers that.
  std::u16string argumentText;
  uint32_t exitCode;
  // The complete trace in order: an extra, missing or moved line fails the case.
  Lines trace;
  std::u16string childCommandLine;  // empty: no child is started
};

// For rows that need no change to the machine. An empty std::function in its place would throw
// when RunCases calls it.
void Nothing(sim::Machine& /*machine*/) {}

std::vector<BadInput> ArgumentTexts() {
  // The length is judged before anything about the setup program is traced, so neither the path
  // line nor the call line appears. 206 is ERROR_FILENAME_EXCED_RANGE.
  const Lines tooLong = {kEntering, u"64bit system", u"OS is Win7",
                         Line(u"Command line too long, the setup is not called\n"), kExiting};
  // The cut lines each keep 996 units of their message, because the time and thread in front take
  // 23 and the "...\n" takes 4 of the 1,023. For the setup path that is 18 units of label, 29 of
  // program and blank, and 949 of argument text. A label that changes its length moves these
  // counts. The percent row passes through unchanged because the text is an argument to the
  // formatter, not its format.
  return {
      {"argument text of 32,767 units", true, Nothing, std::u16string(32767, u'a'), 206, tooLong,
       u""},
      // 29 units of head and a blank: 2,019 units make 2,048, one too many.
      {"command line one unit over its limit", true, Nothing, std::u16string(2019, u'q'), 206,
       tooLong, u""},
      // The lines that carry it are cut behind 1,019 units; the child gets it all.
      {"command line at its limit of 2,047 units",
       true,
       Nothing,
       std::u16string(2018, u'q'),
       0,
       {kEntering, u"64bit system", u"OS is Win7",
        Line(u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe " + std::u16string(949, u'q') +
             u"...\n"),
        Line(u"Calling the setup : D:\\Win7\\Install_CD\\Setup.exe " + std::u16string(947, u'q') +
             u"...\n"),
        Line(u"LpCmdLine is: " + std::u16string(982, u'q') + u"...\n"), kSuccessful, kExiting},
       u"D:\\Win7\\Install_CD\\Setup.exe " + std::u16string(2018, u'q')},
      {"unbalanced quotation mark",
       true,
       Nothing,
       u"\"/s",
       0,
       {kEntering, u"64bit system", u"OS is Win7",
        Line(u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe \"/s\n"),
        Line(u"Calling the setup : D:\\Win7\\Install_CD\\Setup.exe \"/s\n"),
        Line(u"LpCmdLine is: \"/s\n"), kSuccessful, kExiting},
       u"D:\\Win7\\Install_CD\\Setup.exe \"/s"},
      {"control characters",
       true,
       Nothing,
       u"\x01\x07\t/s\x1b\x7f",
       0,
       {kEntering, u"64bit system", u"OS is Win7",
        Line(u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe \x01\x07\t/s\x1b\x7f\n"),
        Line(u"Calling the setup : D:\\Win7\\Install_CD\\Setup.exe \x01\x07\t/s\x1b\x7f\n"),
        Line(u"LpCmdLine is: \x01\x07\t/s\x1b\x7f\n"), kSuccessful, kExiting},
       u"D:\\Win7\\Install_CD\\Setup.exe \x01\x07\t/s\x1b\x7f"},
      {"lone surrogates",
       true,
       Nothing,
       u"\xD800/s\xDFFF\xDC00\xD83D",
       0,
       {kEntering, u"64bit system", u"OS is Win7",
        Line(u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe \xD800/s\xDFFF\xDC00\xD83D\n"),
        Line(u"Calling the setup : D:\\Win7\\Install_CD\\Setup.exe \xD800/s\xDFFF\xDC00\xD83D\n"),
        Line(u"LpCmdLine is: \xD800/s\xDFFF\xDC00\xD83D\n"), kSuccessful, kExiting},
       u"D:\\Win7\\Install_CD\\Setup.exe \xD800/s\xDFFF\xDC00\xD83D"},
      {"percent directives",
       true,
       Nothing,
       u"%s %d %x %X %n %p %% %08X %-5s %ls %S %c %",
       0,
       {kEntering, u"64bit system", u"OS is Win7",
        Line(u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe "
             u"%s %d %x %X %n %p %% %08X %-5s %ls %S %c %\n"),
        Line(u"Calling the setup : D:\\Win7\\Install_CD\\Setup.exe "
             u"%s %d %x %X %n %p %% %08X %-5s %ls %S %c %\n"),
        Line(u"LpCmdLine is: %s %d %x %X %n %p %% %08X %-5s %ls %S %c %\n"), kSuccessful, kExiting},
       u"D:\\Win7\\Install_CD\\Setup.exe %s %d %x %X %n %p %% %08X %-5s %ls %S %c %"},
  };
}

// A whole run of a row on 32-bit Windows, for "/x", after the release: what
// a version value leads to.
Lines RunAfterRelease(const char* name) {
  const RowTrace& row = RowNamed(name);
  // "/x" does not ask for a silent install, so the row's base command line is also the one the
  // child gets, with no response file behind it.
  const std::u16string commandLine = CommandLineOf(row, u"/x");
  return {row.releaseMessage,
          Line(row.setupPathLabel + commandLine + u"\n"),
          Line(u"Calling the setup : " + commandLine + u"\n"),
          Line(u"LpCmdLine is: /x\n"),
          kSuccessful,
          kExiting};
}
// Fits only runs whose version key opens: the error line of a failed open would stand between the
// width and the release.
Lines Run(const char* name) { return Join({kEntering, u"32bit system"}, RunAfterRelease(name)); }

std::vector<BadInput> VersionValues() {
  // The size limit falls between the first two rows: the same "6.1" counts at 16,383 bytes and no
  // longer at 16,384. The type is not what decides, since REG_BINARY with the right units gives
  // WinBlue. The REG_DWORD 6 reads as the single unit 0x0006 and a terminator, which is not the
  // character '6', so it gives XP.
  const struct {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> data;
    const char* row;  // the row it leads to
  } values[] = {
      {"REG_SZ of exactly 16,383 bytes", sim::kRegSz, Bytes(u"6.1", 16383), "Win7"},
      {"REG_SZ of 16,384 bytes", sim::kRegSz, Bytes(u"6.1", 16384), "XP"},
      {"16,383 bytes without a terminator", sim::kRegSz, std::vector<uint8_t>(16383, 0x41), "XP"},
      {"65,536 bytes", sim::kRegSz, std::vector<uint8_t>(65536, 0x36), "XP"},
      // The zero fill behind the data completes the last unit.
      {"odd byte length", sim::kRegSz, {u'6', 0, u'.', 0, u'1'}, "Win7"},
      {"REG_DWORD", sim::kRegDword, {6, 0, 0, 0}, "XP"},
      {"REG_BINARY without terminator", sim::kRegBinary, {u'6', 0, u'.', 0, u'3', 0}, "WinBlue"},
      {"empty", sim::kRegSz, {}, "XP"},
  };
  std::vector<BadInput> cases;
  for (const auto& v : values)
    cases.push_back({v.name, false,
                     [type = v.type, data = v.data](sim::Machine&) {
                       // Replaces the "6.1" that the machine starts with. Type and data are
                       // captured as copies because RunCases calls this after the table above is
                       // gone.
                       sim::SetValue(sim::View::k32, kVersionKey, u"CurrentVersion", type, data);
                     },
                     u"/x", 0, Run(v.row), CommandLineOf(RowNamed(v.row), u"/x")});
  const std::u16string xpCommandLine = CommandLineOf(RowNamed("XP"), u"/x");
  // The key still opens here and only the query finds nothing, so the run turns to XP without an
  // error line.
  cases.push_back(
      {"value missing", false,
       [](sim::Machine&) { sim::DeleteValue(sim::View::k32, kVersionKey, u"CurrentVersion"); },
       u"/x", 0, Run("XP"), xpCommandLine});
  // A key that grants nothing fails at the open with error 5, which adds a line of its own, so the
  // trace is put together here and not by Run.
  cases.push_back(
      {"key refused", false, [](sim::Machine&) { sim::AddKey(sim::View::k32, kVersionKey, 0); },
       u"/x", 0,
       Join({kEntering, u"32bit system",
             u"can't read reg SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion,error code:0x5"},
            RunAfterRelease("XP")),
       xpCommandLine});
  return cases;
}

// "D:\", n units and "\Win7\Install_CD\Setup.exe" resolve to n + 29 units.
std::vector<BadInput> PathLimits() {
  // 994 + 29 makes 1,023 units and, below, 995 + 29 makes 1,024, the first length that is refused.
  const std::u16string root1023 = u"D:\\" + std::u16string(994, u'p');
  const std::u16string root1024 = u"D:\\" + std::u16string(995, u'p');
  // Moves the current directory, from which the relative setup path is resolved, and places the
  // program there. The root is captured by copy, as the returned function outlives this one's
  // locals.
  const auto mediumAt = [](const std::u16string& root) {
    return [root](sim::Machine& machine) {
      machine.currentDirectory = root;
      // The program exists for the longer path too, so that row fails by length alone; a missing
      // program would give 2 and a "Path not Found!" line.
      sim::AddEntry(root + u"\\Win7\\Install_CD\\Setup.exe");
    };
  };
  // The command line of the first row has 1,026 units, well within its own limit, so only the
  // trace lines are cut: 18 units of label, 3 of "D:\" and 975 of p are the 996 that fit.
  return {
      {"setup path of exactly 1,023 units",
       true,
       mediumAt(root1023),
       u"/x",
       0,
       {kEntering, u"64bit system", u"OS is Win7",
        Line(u"Vista Setup Path: D:\\" + std::u16string(975, u'p') + u"...\n"),
        Line(u"Calling the setup : D:\\" + std::u16string(973, u'p') + u"...\n"),
        Line(u"LpCmdLine is: /x\n"), kSuccessful, kExiting},
       root1023 + u"\\Win7\\Install_CD\\Setup.exe /x"},
      {"setup path of 1,024 units",
       true,
       mediumAt(root1024),
       u"/x",
       206,
       {kEntering, u"64bit system", u"OS is Win7"},
       u""},
  };
}

// 64-bit Windows 7, "/s", the product installed: every call is made.
const Lines kSilentHead = {kEntering,
                           u"64bit system",
                           u"OS is Win7",
                           Line(u"Vista Setup Path: D:\\Win7\\Install_CD\\Setup.exe /s\n"),
                           Line(u"Calling the setup : D:\\Win7\\Install_CD\\Setup.exe /s\n"),
                           Line(u"LpCmdLine is: /s\n"),
                           Line(u"Enter silent install mode.\n")};
// The child's command line when the uninstall key opens; kFresh is the one for when it does not,
// and differs only in the response file. The blanks inside the quotation marks belong to the
// expected form.
constexpr char16_t kUpdate[] =
    u"D:\\Win7\\Install_CD\\Setup.exe /s /f1 \" D:\\Win7\\Install_CD\\update.iss \"";
constexpr char16_t kFresh[] =
    u"D:\\Win7\\Install_CD\\Setup.exe /s /f1 \" D:\\Win7\\Install_CD\\setup.iss \"";
// Ends just before the child is started, so that the row for a failed start can add its own
// ending.
const Lines kUpdatePrepared =
    Join(kSilentHead, {Line(u"install mode is update.\n"),
                       Line(u"IssPath is: D:\\Win7\\Install_CD\\update.iss\n"),
                       Line(u"commandLine is: D:\\Win7\\Install_CD\\Setup.exe /s /f1 \" "
                            u"D:\\Win7\\Install_CD\\update.iss \"\n")});
const Lines kUpdated = Join(kUpdatePrepared, {kSuccessful, kExiting});

// A version key that cannot be read makes the run XP's.
const Lines kXPSilentAfterRelease = {
    Line(u"XP Setup Path: .\\XP\\Install_CD\\Setup.exe   /s\n"),
    Line(u"Calling the setup : .\\XP\\Install_CD\\Setup.exe   /s\n"),
    Line(u"LpCmdLine is: /s\n"),
    Line(u"Enter silent install mode.\n"),
};

// The third argument of FailCall is the number of calls let through first. Without it the failure
// starts at the first call: kOpenKey then hits the version key and the uninstall key, while a 1
// spares the version key and hits only the uninstall key.
std::vector<BadInput> PlatformFailures() {
  using sim::Call;
  // Failures to resolve a path, to start the child or to wait for it become the exit code. A
  // failed existence test reads as a missing program and gives 2, not its own 5. Registry and
  // close failures leave the exit code at 0. The failed wait still traces "Setup call Successful",
  // which speaks of the start alone. A failed query makes the run XP's but leaves it an update,
  // because the install mode depends on whether the uninstall key opens, not on a value in it.
  return {
      {"nothing fails", true, Nothing, u"/s", 0, kUpdated, kUpdate},
      {"setup path resolution",
       true,
       [](sim::Machine&) { sim::FailCall(Call::kResolveFullPath, 3); },
       u"/s",
       3,
       {kEntering, u"64bit system", u"OS is Win7"},
       u""},
      {"response file resolution", true,
       [](sim::Machine&) { sim::FailCall(Call::kResolveFullPath, 161, 1); }, u"/s", 161,
       Join(kSilentHead,
            {Line(u"install mode is update.\n"),
             Line(u"IssPath could not be resolved: .\\Win7\\Install_CD\\update.iss\n"), kExiting}),
       u""},
      {"existence test",
       true,
       [](sim::Machine&) { sim::FailCall(Call::kPathExists, 5); },
       u"/s",
       2,
       {kEntering, u"64bit system", u"OS is Win7",
        Line(u"Path not Found! - D:\\Win7\\Install_CD\\Setup.exe\n")},
       u""},
      {"process creation", true,
       [](sim::Machine&) { sim::FailCall(Call::kStartProcess, 1455); },  // ERROR_COMMITMENT_LIMIT
       u"/s", 1455, Join(kUpdatePrepared, {Line(u"Setup call Failed\n"), kExiting}), kUpdate},
      {"wait", true, [](sim::Machine&) { sim::FailCall(Call::kWaitForProcess, 6); }, u"/s", 6,
       kUpdated, kUpdate},
      {"handle close", true, [](sim::Machine&) { sim::FailCall(Call::kCloseObject, 6); }, u"/s", 0,
       kUpdated, kUpdate},
      {"every key open", true, [](sim::Machine&) { sim::FailCall(Call::kOpenKey, 1010); }, u"/s", 0,
       Join(
           Join({kEntering, u"64bit system",
                 u"can't read reg SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion,error "
                 u"code:0x3f2",
                 u"OS is XP"},
                kXPSilentAfterRelease),
           {Line(u"install mode is fresh.\n"), Line(u"IssPath is: D:\\XP\\Install_CD\\setup.iss\n"),
            Line(u"commandLine is: .\\XP\\Install_CD\\Setup.exe   /s /f1 \" "
                 u"D:\\XP\\Install_CD\\setup.iss \"\n"),
            kSuccessful, kExiting}),
       u".\\XP\\Install_CD\\Setup.exe   /s /f1 \" D:\\XP\\Install_CD\\setup.iss \""},
      {"uninstall key open", true, [](sim::Machine&) { sim::FailCall(Call::kOpenKey, 1010, 1); },
       u"/s", 0,
       Join(kSilentHead, {Line(u"install mode is fresh.\n"),
                          Line(u"IssPath is: D:\\Win7\\Install_CD\\setup.iss\n"),
                          Line(u"commandLine is: D:\\Win7\\Install_CD\\Setup.exe /s /f1 \" "
                               u"D:\\Win7\\Install_CD\\setup.iss \"\n"),
                          kSuccessful, kExiting}),
       kFresh},
      {"value query", true, [](sim::Machine&) { sim::FailCall(Call::kQueryValue, 1018); }, u"/s", 0,
       Join(Join({kEntering, u"64bit system", u"OS is XP"}, kXPSilentAfterRelease),
            {Line(u"install mode is update.\n"),
             Line(u"IssPath is: D:\\XP\\Install_CD\\update.iss\n"),
             Line(u"commandLine is: .\\XP\\Install_CD\\Setup.exe   /s /f1 \" "
                  u"D:\\XP\\Install_CD\\update.iss \"\n"),
             kSuccessful, kExiting}),
       u".\\XP\\Install_CD\\Setup.exe   /s /f1 \" D:\\XP\\Install_CD\\update.iss \""},
      {"key close", true, [](sim::Machine&) { sim::FailCall(Call::kCloseKey, 6); }, u"/s", 0,
       kUpdated, kUpdate},
  };
}

// The order matters: the fresh machine and the product's key come first, so that a case can change
// or refuse them, and an arranged failure strikes the launcher's own calls.
void RunCases(const std::vector<BadInput>& cases) {
  for (const BadInput& c : cases) {
    SCOPED_MACHINE_ROW(c.name);
    sim::Machine& machine = MakeMachine(c.native64, u"6.1");
    // In the 32-bit view even on 64-bit machines. With it a silent run is an update; runs without
    // "/s" do not show it.
    sim::AddKey(sim::View::k32, testing_medium::kUninstallKey32);
    c.arrange(machine);
    EXPECT_EQ(RunWith(c.argumentText), c.exitCode);
    EXPECT_EQ(machine.debugOutput, c.trace);
    // A start that fails is recorded as well, so the process creation row expects a command line
    // although no child runs.
    if (c.childCommandLine.empty()) {
      EXPECT_TRUE(machine.processStarts.empty());
    } else {
      // Stops here when the count is wrong, since the next line would read an element that may not
      // exist. It returns from RunCases, so the rows behind it are not run.
      ASSERT_EQ(machine.processStarts.size(), 1u);
      EXPECT_EQ(machine.processStarts[0].commandLine, c.childCommandLine);
    }
  }
}

TEST(BadInputTest, ArgumentTexts) { RunCases(ArgumentTexts()); }
TEST(BadInputTest, VersionValues) { RunCases(VersionValues()); }
TEST(BadInputTest, PathLimits) { RunCases(PathLimits()); }
// The first row, where nothing fails, is the measure for the others: their traces leave kUpdated
// at the point where the failure takes effect, or match it when the failure has no effect on the
// trace.
TEST(BadInputTest, EveryPlatformCallFailingInTurn) { RunCases(PlatformFailures()); }

// The start-up's cut of hostile command lines, through to the child.
TEST(BadInputTest, StartupWithHostileCommandLines) {
  // The unclosed quotation mark takes the whole line as the program name, which leaves the child
  // its own name and a blank. Behind the name a quotation mark is plain text and is kept. \x01 and
  // \x02 are skipped like blanks, while "%s" and the lone surrogate reach the child untouched.
  const struct {
    std::u16string commandLine;
    std::u16string childCommandLine;
  } cases[] = {
      {u"\"Setup.exe /s", u"D:\\Win7\\Install_CD\\Setup.exe "},
      {u"Setup.exe \"/s", u"D:\\Win7\\Install_CD\\Setup.exe \"/s"},
      {u"\"D:\\a b\\Setup.exe\"\x01\x02/s%s", u"D:\\Win7\\Install_CD\\Setup.exe /s%s"},
      {u"Setup.exe \xD800 /s", u"D:\\Win7\\Install_CD\\Setup.exe \xD800 /s"},
  };
  for (const auto& c : cases) {
    SCOPED_MACHINE_ROW(testing::PrintToString(c.commandLine));
    sim::Machine& machine = MakeMachine(true, u"6.1");
    // The raw command line, program name included; RunLauncher makes the cut itself, where RunWith
    // is given text already cut.
    machine.commandLine = c.commandLine;
    EXPECT_EQ(RunLauncher(), 0);
    ASSERT_EQ(machine.processStarts.size(), 1u);
    EXPECT_EQ(machine.processStarts[0].commandLine, c.childCommandLine);
  }
}

}  // namespace
