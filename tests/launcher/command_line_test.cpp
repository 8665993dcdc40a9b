#include "launcher/command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "generated/media_rows_file.h"

namespace {

using launcher::BuildCommandLine;
using launcher::CommandLine;
using launcher::ReleaseCode;

using launcher::MediaFile;

const launcher::MediaRow& Row(ReleaseCode release) { return launcher::SelectMediaRow(release); }

std::u16string StoredPath(const launcher::MediaRow& row, MediaFile file) {
  launcher::PathBuffer path;
  launcher::WriteMediaPath(row, file, path);
  return path.get();
}

// Each code takes its own row; any other value, the XP row.
TEST(MediaLayoutTest, RowsAreSelectedByReleaseCodeAndUnknownCodesTakeXP) {
  for (ReleaseCode release :
       {ReleaseCode::Win7, ReleaseCode::Win8, ReleaseCode::XP, ReleaseCode::WinBlue})
    EXPECT_EQ(Row(release).release, release);
  for (int code : {-1, 4, 7, 1000})
    EXPECT_EQ(Row(static_cast<ReleaseCode>(code)).release, ReleaseCode::XP) << code;
}

// The build's list of the rows, which make_medium.sh's tests and the Wine
// harness read, is the compiled table's: every row, in order, by its folder.
TEST(MediaLayoutTest, TheBuildsRowsFileIsTheTable) {
  std::ifstream file(SETUP_MEDIA_ROWS_FILE);
  ASSERT_TRUE(file) << SETUP_MEDIA_ROWS_FILE;
  std::vector<std::u16string> folders;
  for (std::string line; std::getline(file, line);) folders.emplace_back(line.begin(), line.end());
  ASSERT_EQ(folders.size(), launcher::kMediaRowCount);
  for (size_t i = 0; i < folders.size(); ++i) {
    const launcher::MediaRow& row = launcher::MediaLayout[i];
    EXPECT_EQ(row.folder, folders[i]) << i;
    const std::u16string folder = u".\\" + folders[i] + u"\\Install_CD\\";
    EXPECT_EQ(StoredPath(row, MediaFile::kProgram), folder + u"Setup.exe  ") << i;
    EXPECT_EQ(StoredPath(row, MediaFile::kFreshResponse), folder + u"setup.iss") << i;
    EXPECT_EQ(StoredPath(row, MediaFile::kUpdateResponse), folder + u"update.iss") << i;
  }
}

// Each path is the folder's and the file's and nothing else: the buffer's
// units behind the terminator stay as they were.
TEST(MediaLayoutTest, PathsAreWrittenFromTheRowsFolder) {
  struct PathCase {
    ReleaseCode release;
    MediaFile file;
    const char16_t* expected;
  };
  const PathCase cases[] = {
      {ReleaseCode::Win7, MediaFile::kProgram, u".\\Win7\\Install_CD\\Setup.exe  "},
      {ReleaseCode::Win8, MediaFile::kFreshResponse, u".\\Win8\\Install_CD\\setup.iss"},
      {ReleaseCode::XP, MediaFile::kProgram, u".\\XP\\Install_CD\\Setup.exe  "},
      {ReleaseCode::XP, MediaFile::kUpdateResponse, u".\\XP\\Install_CD\\update.iss"},
      {ReleaseCode::WinBlue, MediaFile::kUpdateResponse, u".\\WinBlue\\Install_CD\\update.iss"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.expected)));
    launcher::PathBuffer path;
    for (size_t i = 0; i < path.capacity(); ++i) path.data()[i] = u'#';
    launcher::WriteMediaPath(Row(c.release), c.file, path);
    EXPECT_EQ(std::u16string(path.get()), c.expected);
    const size_t length = std::char_traits<char16_t>::length(c.expected);
    EXPECT_EQ(std::u16string(path.get() + length + 1, path.capacity() - length - 1),
              std::u16string(path.capacity() - length - 1, u'#'));
  }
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
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.expected)));
    CommandLine out;
    const std::u16string stored = StoredPath(Row(c.release), MediaFile::kProgram);
    ASSERT_TRUE(BuildCommandLine(Row(c.release), stored.c_str(), c.resolved, c.argumentText, out));
    EXPECT_EQ(std::u16string(out.get()), c.expected);
  }
}

// 28 units of path, a blank and the argument text: 2,018 units of it make
// the largest command line, 2,047 units.
TEST(CommandLineTest, ACommandLineThatDoesNotFitIsNotBuilt) {
  const char16_t* path = u"D:\\Win7\\Install_CD\\Setup.exe";
  CommandLine out;
  const char16_t* stored = u".\\Win7\\Install_CD\\Setup.exe  ";
  ASSERT_TRUE(BuildCommandLine(Row(ReleaseCode::Win7), stored, path,
                               std::u16string(2018, u'x').c_str(), out));
  EXPECT_EQ(std::u16string(out.get()),
            u"D:\\Win7\\Install_CD\\Setup.exe " + std::u16string(2018, u'x'));

  CommandLine untouched;
  ASSERT_TRUE(untouched.Format("before"));
  EXPECT_FALSE(BuildCommandLine(Row(ReleaseCode::Win7), stored, path,
                                std::u16string(2019, u'x').c_str(), untouched));
  EXPECT_EQ(std::u16string(untouched.get()), u"before");
}

// A base of 29 + n units and ` /f1 " D:\Win7\Install_CD\setup.iss "` (37
// units): n = 1,981 makes 2,047 units in all, the most that fits.
TEST(CommandLineTest, AppendResponseFileAddsTheOptionOrNothing) {
  const char16_t* responsePath = u"D:\\Win7\\Install_CD\\setup.iss";
  const struct {
    size_t argumentUnits;
    bool fits;
    std::u16string expected;
  } cases[] = {
      {2, true, u"D:\\Win7\\Install_CD\\Setup.exe aa /f1 \" D:\\Win7\\Install_CD\\setup.iss \""},
      {1981, true,
       u"D:\\Win7\\Install_CD\\Setup.exe " + std::u16string(1981, u'a') +
           u" /f1 \" D:\\Win7\\Install_CD\\setup.iss \""},
      // One unit more, and the base stays exactly as it was.
      {1982, false, u"D:\\Win7\\Install_CD\\Setup.exe " + std::u16string(1982, u'a')},
      {2018, false, u"D:\\Win7\\Install_CD\\Setup.exe " + std::u16string(2018, u'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argumentUnits);
    CommandLine commandLine;
    ASSERT_TRUE(commandLine.Format("D:\\Win7\\Install_CD\\Setup.exe %s",
                                   std::u16string(c.argumentUnits, u'a').c_str()));
    EXPECT_EQ(launcher::AppendResponseFile(commandLine, responsePath), c.fits);
    EXPECT_EQ(std::u16string(commandLine.get()), c.expected);
  }
}

}  // namespace
