// A simulated machine with a medium, for driving LauncherMain.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher_main.h"
#include "os/sim.h"

namespace testing_medium {

constexpr char16_t kVersionKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// The product's uninstall key as a 32-bit program names it on 64-bit and on
// 32-bit Windows (written out here, not taken from the code under test).
constexpr char16_t kUninstallKey64[] =
    u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    u"{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58}";
constexpr char16_t kUninstallKey32[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    u"{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58}";

// 9:05:03.042 on thread 0xA1C.
constexpr char16_t kPrefix[] = u"9:05:03.042 [     A1C] ";

inline std::u16string Line(const std::u16string& message) { return kPrefix + message; }

// A machine of the given architecture whose version key, in the view the
// launcher reads, holds version; the medium's root is `root` and is the
// current directory; the setup programs of every row are there.
inline sim::Machine& MakeMachine(bool native64, const std::u16string& version,
                                 const std::u16string& root = u"D:\\") {
  sim::Machine& machine = sim::Reset();
  machine.architecture = native64 ? 9 : 0;
  machine.time = {9, 5, 3, 42};
  machine.threadId = 0xA1C;
  machine.currentDirectory = root;
  sim::SetStringValue(native64 ? sim::View::k64 : sim::View::k32, kVersionKey, u"CurrentVersion",
                      version);
  const std::u16string base = root.back() == u'\\' ? root : root + u"\\";
  for (const char16_t* release : {u"XP", u"Win7", u"Win8", u"WinBlue"})
    sim::AddEntry(base + release + u"\\Install_CD\\Setup.exe");
  return machine;
}

inline uint32_t RunWith(const std::u16string& argumentText) {
  return LauncherMain(nullptr, nullptr, argumentText.c_str(), 10);
}

// Every key and handle was closed exactly once.
inline void ExpectAllClosed() {
  const std::vector<std::string> problems = sim::HandleProblems();
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

}  // namespace testing_medium
