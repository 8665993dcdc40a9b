// A simulated machine whose medium at D:\ holds the files that
// tests/pinning/CMakeLists.txt pinned, plus two it did not pin: the Win8
// row's setup program and Win7's update.iss.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "os/sim.h"
#include "sim_medium.h"

namespace testing_pinned {

using testing_medium::kUninstallKey32;
using testing_medium::MakeEmptyMedium;

inline std::string ReadPinnedFile(const std::string& relative) {
  std::ifstream file(std::string(SETUP_PIN_MEDIUM) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(file.good()) << relative;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void AddPinnedFile(const std::u16string& path, const std::string& relative) {
  sim::AddFile(path, ReadPinnedFile(relative));
}

// A 32-bit machine with the medium, the product installed or not.
inline sim::Machine& MakePinnedMachine(const char16_t* version, bool installed) {
  sim::Machine& machine = MakeEmptyMedium(false, version);
  for (const char* row : {"XP", "Win7", "WinBlue"})
    for (const char* file : {"Setup.exe", "setup.iss", "update.iss"}) {
      const std::string relative = std::string(row) + "/Install_CD/" + file;
      if (std::ifstream(std::string(SETUP_PIN_MEDIUM) + "/" + relative).good())
        AddPinnedFile(u"D:\\" + std::u16string(row, row + std::char_traits<char>::length(row)) +
                          u"\\Install_CD\\" +
                          std::u16string(file, file + std::char_traits<char>::length(file)),
                      relative);
    }
  sim::AddFile(u"D:\\Win8\\Install_CD\\Setup.exe", "Win8 setup program\n");
  sim::AddFile(u"D:\\Win7\\Install_CD\\update.iss", "[Win7 update]\n");
  if (installed) sim::AddKey(sim::View::k32, kUninstallKey32);
  return machine;
}

}  // namespace testing_pinned
