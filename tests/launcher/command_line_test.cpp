#include "launcher/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using launcher::BuildCommandLine;
using launcher::CommandLine;
using launcher::MediaLayout;
using launcher::ReleaseCode;

const launcher::MediaRow& Row(ReleaseCode release) { return launcher::SelectMediaRow(release); }

TEST(MediaLayoutTest, RowsAreSelectedByReleaseCodeAndUnknownCodesTakeXP) {
  EXPECT_EQ(&Row(ReleaseCode::Win7), &MediaLayout[0]);
  EXPECT_EQ(&Row(ReleaseCode::Win8), &MediaLayout[1]);
  EXPECT_EQ(&Row(ReleaseCode::XP), &MediaLayout[2]);
  EXPECT_EQ(&Row(ReleaseCode::WinBlue), &MediaLayout[3]);
  for (int code : {-1, 4, 7, 1000})
    EXPECT_EQ(&Row(static_cast<ReleaseCode>(code)), &MediaLayout[2]);
}

struct BuildCase {
  ReleaseCode release;
  const char16_t* resolved;
  const char16_t* argumentText;
  const char16_t* expected;
};

TEST(CommandLineTest, HeadAndArgumentText) {
  const BuildCase cases[] = {
      {ReleaseCode::Win7, u"D:\\Win7\\Install_CD\\Setup.exe", u"/s",
       u"D:\\Win7\\Install_CD\\Setup.exe /s"},
      {ReleaseCode::Win8, u"D:\\Win8\\Install_CD\\Setup.exe", u"",
       u"D:\\Win8\\Install_CD\\Setup.exe "},
      {ReleaseCode::WinBlue, u"D:\\WinBlue\\Install_CD\\Setup.exe", u"\"/s\"",
       u"D:\\WinBlue\\Install_CD\\Setup.exe \"/s\""},
      // The XP head is the stored relative path with its own two blanks.
      {ReleaseCode::XP, u"D:\\XP\\Install_CD\\Setup.exe", u"/s",
       u".\\XP\\Install_CD\\Setup.exe   /s"},
      {ReleaseCode::XP, u"D:\\XP\\Install_CD\\Setup.exe", u"", u".\\XP\\Install_CD\\Setup.exe   "},
      // A blank or a tab in the resolved path puts it in quotation marks.
      {ReleaseCode::Win7, u"D:\\Release Media\\Win7\\Install_CD\\Setup.exe", u"/s",
       u"\"D:\\Release Media\\Win7\\Install_CD\\Setup.exe\" /s"},
      {ReleaseCode::WinBlue, u"D:\\a\tb\\WinBlue\\Install_CD\\Setup.exe", u"",
       u"\"D:\\a\tb\\WinBlue\\Install_CD\\Setup.exe\" "},
      {ReleaseCode::XP, u"D:\\Release Media\\XP\\Install_CD\\Setup.exe", u"/s",
       u".\\XP\\Install_CD\\Setup.exe   /s"},
  };
  for (const BuildCase& c : cases) {
    CommandLine out;
    ASSERT_TRUE(BuildCommandLine(Row(c.release), c.resolved, c.argumentText, out));
    EXPECT_EQ(std::u16string(out.get()), c.expected);
  }
}

TEST(CommandLineTest, ACommandLineThatDoesNotFitIsNotBuilt) {
  const char16_t* path = u"D:\\Win7\\Install_CD\\Setup.exe";  // 28 units
  // 28 + 1 + 2018 = 2047 units: the largest that fits.
  const std::u16string fits(2018, u'x');
  CommandLine out;
  ASSERT_TRUE(BuildCommandLine(Row(ReleaseCode::Win7), path, fits.c_str(), out));
  EXPECT_EQ(out.length(), 2047u);
  const std::u16string over(2019, u'x');
  CommandLine empty;
  EXPECT_FALSE(BuildCommandLine(Row(ReleaseCode::Win7), path, over.c_str(), empty));
  EXPECT_EQ(empty.get()[0], 0);
}

}  // namespace
