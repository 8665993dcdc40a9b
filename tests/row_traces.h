// What each row of the medium must trace and start, written out once for the
// host tests: on a medium at D:\, the current directory, as sim_medium.h lays
// it out. A new row of the launcher's table gets its line here.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testing_medium {

struct RowTrace {
  const char* name;
  const char16_t* version;  // a CurrentVersion that selects the row
  const char16_t* folder;
  const char16_t* releaseMessage;
  const char16_t* setupPathLabel;  // the setup-path line before the command line
  // The setup program's command line before the blank and the argument text:
  // the resolved path, or the XP row's stored relative path with its blanks.
  const char16_t* head;
  const char16_t* program;  // the program's name that process creation gets
  const char16_t* setupIss;
  const char16_t* updateIss;
  const char16_t* missingLine;
};

inline constexpr RowTrace kRowTraces[] = {
    {"Win7", u"6.1", u"Win7", u"OS is Win7", u"Vista Setup Path: ",
     u"D:\\Win7\\Install_CD\\Setup.exe", u"D:\\Win7\\Install_CD\\Setup.exe",
     u"D:\\Win7\\Install_CD\\setup.iss", u"D:\\Win7\\Install_CD\\update.iss",
     u"Path not Found! - D:\\Win7\\Install_CD\\Setup.exe\n"},
    {"Win8", u"6.2", u"Win8", u"OS is Win8", u"Vista Setup Path: ",
     u"D:\\Win8\\Install_CD\\Setup.exe", u"D:\\Win8\\Install_CD\\Setup.exe",
     u"D:\\Win8\\Install_CD\\setup.iss", u"D:\\Win8\\Install_CD\\update.iss",
     u"Path not Found! - D:\\Win8\\Install_CD\\Setup.exe\n"},
    {"WinBlue", u"6.3", u"WinBlue", u"OS is Winblue", u"Winblue Setup Path: ",
     u"D:\\WinBlue\\Install_CD\\Setup.exe", u"D:\\WinBlue\\Install_CD\\Setup.exe",
     u"D:\\WinBlue\\Install_CD\\setup.iss", u"D:\\WinBlue\\Install_CD\\update.iss",
     u"Path not Found! - D:\\WinBlue\\Install_CD\\Setup.exe\n"},
    {"XP", u"5.1", u"XP", u"OS is XP", u"XP Setup Path: ", u".\\XP\\Install_CD\\Setup.exe  ",
     u"D:\\XP\\Install_CD\\Setup.exe", u"D:\\XP\\Install_CD\\setup.iss",
     u"D:\\XP\\Install_CD\\update.iss", u"Path not Found! - D:\\XP\\Install_CD\\Setup.exe \n"},
};

// The row of that name; a name not in the table is a mistake in a test.
inline const RowTrace& RowNamed(const std::string& name) {
  for (const RowTrace& row : kRowTraces)
    if (row.name == name) return row;
  ADD_FAILURE() << "no row " << name << " in kRowTraces";
  return kRowTraces[0];
}

// The command line that the row's setup program gets for argumentText.
inline std::u16string CommandLineOf(const RowTrace& row, const std::u16string& argumentText) {
  return row.head + (u" " + argumentText);
}

}  // namespace testing_medium
