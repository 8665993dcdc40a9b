/*
 * Fixes where the program name ends and the argument text begins in a raw command line. The cut is
 * tried alone on a table, then through start-up to the child's command line. It returns a pointer
 * into the string it was given, so its place is checked as well as its text.
 */
#include "launcher/argument_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher_main.h"
#include "os/sim.h"
#include "sim_medium.h"

namespace {

struct CutCase {
  const char16_t* commandLine;
  const char16_t* argumentText;
};

TEST(ArgumentTextTest, CutsTheProgramNameAndTheBlanksAfterIt) {
  // A quotation mark switches quoting on or off anywhere in the name. Outside quotes, units up to
  // the blank end the name, and \x7f does not.
  const CutCase cases[] = {
      {u"Setup.exe /s", u"/s"},
      {u"Setup.exe", u""},
      {u"", u""},
      {u"Setup.exe ", u""},
      {u"Setup.exe    /s", u"/s"},
      {u"Setup.exe\t\t/s", u"/s"},
      {u"Setup.exe \t \x01\x1f/s", u"/s"},
      {u"Setup.exe /s  ", u"/s  "},
      {u"Setup.exe /a  /b ", u"/a  /b "},
      {u"\"D:\\Release Media\\Setup.exe\" /s", u"/s"},
      {u"\"D:\\Release Media\\Setup.exe\"", u""},
      {u"\"D:\\My Media\\Setup.exe\"rest of name /s", u"of name /s"},
      {u"\"D:\\a\"b\" c\" /s", u"/s"},
      {u"\"unclosed quote /s", u""},
      {u"Setup.exe \"/s\"", u"\"/s\""},
      {u"Setup.exe \"a b\" c", u"\"a b\" c"},
      {u"D:\\Setup.exe\x7f/s", u""},
  };
  for (const CutCase& c : cases) {
    const char16_t* cut = launcher::CutArgumentText(c.commandLine);
    EXPECT_EQ(std::u16string(cut), c.argumentText)
        << testing::PrintToString(std::u16string(c.commandLine));
    // The argument text is always a suffix of the command line itself.
    const std::u16string whole = c.commandLine;
    // For "Setup.exe /s" that is 12 - 2, offset 10; without argument text it is the terminator.
    EXPECT_EQ(cut, c.commandLine + (whole.size() - std::u16string(cut).size()));
  }
}

// Start-up hands the cut to LauncherMain, which the child then receives.
TEST(ArgumentTextTest, StartupHandsTheCutToTheLauncher) {
  sim::Machine& machine = sim::Reset();
  machine.commandLine = u"\"D:\\Release Media\\Setup.exe\"  /v\"ALL=1\" ";
  machine.currentDirectory = u"D:\\";
  sim::AddEntry(u"D:\\XP\\Install_CD\\Setup.exe");
  EXPECT_EQ(RunLauncher(), 0);
  // The three blanks are XP's own; the two behind the program name are gone.
  const std::vector<sim::ProcessStart> starts = {
      {u"D:\\XP\\Install_CD\\Setup.exe", u".\\XP\\Install_CD\\Setup.exe   /v\"ALL=1\" ", true, 0}};
  EXPECT_EQ(machine.processStarts, starts);
}

}  // namespace
