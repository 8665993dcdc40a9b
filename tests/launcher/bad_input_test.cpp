// Bad input through the whole pass: hostile argument texts, odd registry
// values, paths at their limits, and every platform call failing in turn.
// Each case gives the trace and the exit code it must produce, and every key
// and handle must be closed exactly once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_main.h"
#include "os/sim.h"
#include "sim_medium.h"

namespace {

using testing_medium::ExpectAllClosed;
using testing_medium::kVersionKey;
using testing_medium::Line;
using testing_medium::MakeMachine;
using testing_medium::RunWith;
using Lines = std::vector<std::u16string>;

constexpr char16_t kWin7Setup[] = u"D:\\Win7\\Install_CD\\Setup.exe";
constexpr char16_t kXPHead[] = u".\\XP\\Install_CD\\Setup.exe  ";

// A trace line as it is sent: shortened to 1,023 units ending in "...\n"
// when it does not fit.
std::u16string Traced(const std::u16string& message) {
  std::u16string line = Line(message);
  if (line.size() > 1023) line = line.substr(0, 1019) + u"...\n";
  return line;
}

Lines Start(bool native64, const std::u16string& release) {
  return {Line(u"Entering the Setup helper\n"), native64 ? u"64bit system" : u"32bit system",
          release};
}

// The lines from the setup-path message to the end of a normal run.
Lines Launched(const std::u16string& setupMessage, const std::u16string& commandLine,
               const std::u16string& argumentText,
               const char16_t* outcome = u"Setup call Successful\n") {
  return {Traced(setupMessage + commandLine + u"\n"),
          Traced(u"Calling the setup : " + commandLine + u"\n"),
          Traced(u"LpCmdLine is: " + argumentText + u"\n"), Line(outcome),
          Line(u"Exiting the Setup helper\n")};
}

Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> Bytes(const std::u16string& s, size_t size) {
  std::vector<uint8_t> bytes(size, 0);
  for (size_t i = 0; i < s.size() && 2 * i + 1 < size; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(s[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(s[i] >> 8);
  }
  return bytes;
}

struct BadInput {
  const char* name;
  bool native64;
  std::function<void()> arrange;  // after a medium at D:\ with "6.1" in the version key
  std::u16string argumentText;
  uint32_t exitCode;
  Lines trace;
  std::u16string childCommandLine;  // empty: no child is started
};

std::vector<BadInput> ArgumentTexts() {
  const std::u16string longest(32767, u'a');
  const std::u16string control = u"\x01\x07\t/s\x1b\x7f";
  const std::u16string surrogates = u"\xD800/s\xDFFF\xDC00\xD83D";
  const std::u16string percents = u"%s %d %x %X %n %p %% %08X %-5s %ls %S %c %";
  const std::u16string nearLimit(2018, u'q');  // the command line is 2,047 units
  std::vector<BadInput> cases = {
      {"argument text of 32,767 units", true, [] {}, longest, 206,
       Join(Start(true, u"OS is Win7"), {Line(u"Command line too long, the setup is not called\n"),
                                         Line(u"Exiting the Setup helper\n")}),
       u""},
      {"unbalanced quotation mark", true, [] {}, u"\"/s", 0, {}, u""},
      {"control characters", true, [] {}, control, 0, {}, u""},
      {"lone surrogates", true, [] {}, surrogates, 0, {}, u""},
      {"percent directives", true, [] {}, percents, 0, {}, u""},
      {"command line at its limit", true, [] {}, nearLimit, 0, {}, u""},
  };
  for (BadInput& c : cases) {
    if (c.exitCode != 0) continue;
    const std::u16string commandLine = kWin7Setup + (u" " + c.argumentText);
    c.trace = Join(Start(true, u"OS is Win7"),
                   Launched(u"Vista Setup Path: ", commandLine, c.argumentText));
    c.childCommandLine = commandLine;
  }
  return cases;
}

std::vector<BadInput> VersionValues() {
  struct Value {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> data;
    const char16_t* release;
  };
  const std::vector<Value> values = {
      {"REG_SZ of exactly 16,383 bytes", sim::kRegSz, Bytes(u"6.1", 16383), u"OS is Win7"},
      {"REG_SZ of 16,384 bytes", sim::kRegSz, Bytes(u"6.1", 16384), u"OS is XP"},
      {"16,383 bytes without a terminator", sim::kRegSz, std::vector<uint8_t>(16383, 0x41),
       u"OS is XP"},
      {"65,536 bytes", sim::kRegSz, std::vector<uint8_t>(65536, 0x36), u"OS is XP"},
      // The zero fill behind the data completes the last unit.
      {"odd byte length", sim::kRegSz, {u'6', 0, u'.', 0, u'1'}, u"OS is Win7"},
      {"REG_DWORD", sim::kRegDword, {6, 0, 0, 0}, u"OS is XP"},
      {"REG_BINARY without terminator",
       sim::kRegBinary,
       {u'6', 0, u'.', 0, u'3', 0},
       u"OS is Winblue"},
      {"empty", sim::kRegSz, {}, u"OS is XP"},
  };
  std::vector<BadInput> cases;
  for (const Value& v : values) {
    const std::u16string release = v.release;
    const bool xp = release == u"OS is XP";
    const bool blue = release == u"OS is Winblue";
    const std::u16string commandLine = xp ? std::u16string(kXPHead) + u" /x"
                                          : (blue ? u"D:\\WinBlue\\Install_CD\\Setup.exe /x"
                                                  : kWin7Setup + std::u16string(u" /x"));
    cases.push_back(
        {v.name, false,
         [v] { sim::SetValue(sim::View::k32, kVersionKey, u"CurrentVersion", v.type, v.data); },
         u"/x", 0,
         Join(Start(false, release),
              Launched(xp ? u"XP Setup Path: "
                          : (blue ? u"Winblue Setup Path: " : u"Vista Setup Path: "),
                       commandLine, u"/x")),
         commandLine});
  }
  const Lines xpRun = Launched(u"XP Setup Path: ", kXPHead + std::u16string(u" /x"), u"/x");
  cases.push_back({"value missing", false,
                   [] {
                     sim::Reset();
                     sim::Current().time = {9, 5, 3, 42};
                     sim::Current().threadId = 0xA1C;
                     sim::Current().currentDirectory = u"D:\\";
                     sim::AddKey(sim::View::k32, kVersionKey);
                     sim::AddEntry(u"D:\\XP\\Install_CD\\Setup.exe");
                   },
                   u"/x", 0, Join(Start(false, u"OS is XP"), xpRun),
                   kXPHead + std::u16string(u" /x")});
  cases.push_back(
      {"key refused", false, [] { sim::AddKey(sim::View::k32, kVersionKey, 0); }, u"/x", 0,
       Join({Line(u"Entering the Setup helper\n"), u"32bit system",
             u"can't read reg SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion,error code:0x5",
             u"OS is XP"},
            xpRun),
       kXPHead + std::u16string(u" /x")});
  return cases;
}

// "D:\" + n units + "\Win7\Install_CD\Setup.exe" resolves to n + 29 units.
std::vector<BadInput> PathLimits() {
  const std::u16string root1023 = u"D:\\" + std::u16string(1023 - 29, u'p');
  const std::u16string root1024 = u"D:\\" + std::u16string(1024 - 29, u'p');
  const std::u16string path1023 = root1023 + u"\\Win7\\Install_CD\\Setup.exe";
  return {
      {"setup path of exactly 1,023 units", true,
       [root1023] { MakeMachine(true, u"6.1", root1023); }, u"/x", 0,
       Join(Start(true, u"OS is Win7"), Launched(u"Vista Setup Path: ", path1023 + u" /x", u"/x")),
       path1023 + u" /x"},
      {"setup path of 1,024 units", true, [root1024] { MakeMachine(true, u"6.1", root1024); },
       u"/x", 206, Start(true, u"OS is Win7"), u""},
  };
}

std::vector<BadInput> PlatformFailures() {
  // 64-bit Windows 7, "/s", the product installed: every call is made.
  const std::u16string base = kWin7Setup + std::u16string(u" /s");
  const std::u16string update = base + u" /f1 \" D:\\Win7\\Install_CD\\update.iss \"";
  const std::u16string fresh = base + u" /f1 \" D:\\Win7\\Install_CD\\setup.iss \"";
  const Lines head = Join(
      Start(true, u"OS is Win7"),
      {Line(u"Vista Setup Path: " + base + u"\n"), Line(u"Calling the setup : " + base + u"\n"),
       Line(u"LpCmdLine is: /s\n"), Line(u"Enter silent install mode.\n")});
  const auto silent = [&](const std::u16string& mode, const std::u16string& file,
                          const std::u16string& commandLine, const char16_t* outcome) {
    return Join(head, {Line(u"install mode is " + mode + u".\n"),
                       Line(u"IssPath is: D:\\Win7\\Install_CD\\" + file + u"\n"),
                       Line(u"commandLine is: " + commandLine + u"\n"), Line(outcome),
                       Line(u"Exiting the Setup helper\n")});
  };
  const Lines updated = silent(u"update", u"update.iss", update, u"Setup call Successful\n");
  const std::u16string xpBase = kXPHead + std::u16string(u" /s");
  const auto xpCommandLine = [&](const std::u16string& file) {
    return xpBase + u" /f1 \" D:\\XP\\Install_CD\\" + file + u" \"";
  };
  const auto xpTrace = [&](const std::u16string& registryMessage, const std::u16string& mode,
                           const std::u16string& file) {
    Lines lines = {Line(u"Entering the Setup helper\n"), u"64bit system"};
    if (!registryMessage.empty()) lines.push_back(registryMessage);
    return Join(lines,
                {u"OS is XP", Line(u"XP Setup Path: " + xpBase + u"\n"),
                 Line(u"Calling the setup : " + xpBase + u"\n"), Line(u"LpCmdLine is: /s\n"),
                 Line(u"Enter silent install mode.\n"), Line(u"install mode is " + mode + u".\n"),
                 Line(u"IssPath is: D:\\XP\\Install_CD\\" + file + u"\n"),
                 Line(u"commandLine is: " + xpCommandLine(file) + u"\n"),
                 Line(u"Setup call Successful\n"), Line(u"Exiting the Setup helper\n")});
  };
  using sim::Call;
  return {
      {"nothing fails", true, [] {}, u"/s", 0, updated, update},
      {"setup path resolution", true, [] { sim::FailCall(Call::kResolveFullPath, 3); }, u"/s", 3,
       Start(true, u"OS is Win7"), u""},
      {"response file resolution", true, [] { sim::FailCall(Call::kResolveFullPath, 161, 1); },
       u"/s", 161,
       Join(head, {Line(u"install mode is update.\n"),
                   Line(u"IssPath could not be resolved: .\\Win7\\Install_CD\\update.iss\n"),
                   Line(u"Exiting the Setup helper\n")}),
       u""},
      {"existence test", true, [] { sim::FailCall(Call::kPathExists, 5); }, u"/s", 2,
       Join(Start(true, u"OS is Win7"),
            {Line(u"Path not Found! - " + std::u16string(kWin7Setup) + u"\n")}),
       u""},
      {"process creation", true, [] { sim::FailCall(Call::kStartProcess, 1455); }, u"/s", 1455,
       silent(u"update", u"update.iss", update, u"Setup call Failed\n"), update},
      {"wait", true, [] { sim::FailCall(Call::kWaitForProcess, 6); }, u"/s", 0, updated, update},
      {"handle close", true, [] { sim::FailCall(Call::kCloseObject, 6); }, u"/s", 0, updated,
       update},
      {"every key open", true, [] { sim::FailCall(Call::kOpenKey, 1010); }, u"/s", 0,
       xpTrace(u"can't read reg SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion,error code:0x3f2",
               u"fresh", u"setup.iss"),
       xpCommandLine(u"setup.iss")},
      {"uninstall key open", true, [] { sim::FailCall(Call::kOpenKey, 1010, 1); }, u"/s", 0,
       silent(u"fresh", u"setup.iss", fresh, u"Setup call Successful\n"), fresh},
      {"value query", true, [] { sim::FailCall(Call::kQueryValue, 1018); }, u"/s", 0,
       xpTrace(u"", u"update", u"update.iss"), xpCommandLine(u"update.iss")},
      {"key close", true, [] { sim::FailCall(Call::kCloseKey, 6); }, u"/s", 0, updated, update},
  };
}

void RunCases(const std::vector<BadInput>& cases) {
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    MakeMachine(c.native64, u"6.1");
    sim::AddKey(sim::View::k32, testing_medium::kUninstallKey32);
    c.arrange();
    EXPECT_EQ(RunWith(c.argumentText), c.exitCode);
    const sim::Machine& machine = sim::Current();
    EXPECT_EQ(machine.debugOutput, c.trace);
    if (c.childCommandLine.empty()) {
      EXPECT_TRUE(machine.processStarts.empty());
    } else {
      ASSERT_EQ(machine.processStarts.size(), 1u);
      EXPECT_EQ(machine.processStarts[0].commandLine, c.childCommandLine);
    }
    ExpectAllClosed();
  }
}

TEST(BadInputTest, ArgumentTexts) { RunCases(ArgumentTexts()); }
TEST(BadInputTest, VersionValues) { RunCases(VersionValues()); }
TEST(BadInputTest, PathLimits) { RunCases(PathLimits()); }
TEST(BadInputTest, EveryPlatformCallFailingInTurn) { RunCases(PlatformFailures()); }

// The start-up's cut of hostile command lines, through to the child.
TEST(BadInputTest, StartupWithHostileCommandLines) {
  const struct {
    std::u16string commandLine;
    std::u16string childCommandLine;
  } cases[] = {
      {u"\"Setup.exe /s", std::u16string(kWin7Setup) + u" "},
      {u"Setup.exe \"/s", std::u16string(kWin7Setup) + u" \"/s"},
      {u"\"D:\\a b\\Setup.exe\"\x01\x02/s%s", std::u16string(kWin7Setup) + u" /s%s"},
      {u"Setup.exe \xD800 /s", std::u16string(kWin7Setup) + u" \xD800 /s"},
  };
  for (const auto& c : cases) {
    MakeMachine(true, u"6.1").commandLine = c.commandLine;
    EXPECT_EQ(RunLauncher(), 0);
    ASSERT_EQ(sim::Current().processStarts.size(), 1u);
    EXPECT_EQ(sim::Current().processStarts[0].commandLine, c.childCommandLine);
    ExpectAllClosed();
  }
}

}  // namespace
