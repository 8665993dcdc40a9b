// A simulated machine with a medium, for driving LauncherMain.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated/product.h"
#include "launcher/launcher_main.h"
#include "os/sim.h"
#include "row_traces.h"

namespace testing_medium {

using Lines = std::vector<std::u16string>;
using Starts = std::vector<sim::ProcessStart>;
using KeyOpens = std::vector<sim::KeyOpen>;

constexpr char16_t kVersionKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// The product's uninstall key as a 32-bit program names it on 64-bit and on
// 32-bit Windows: written out here, not taken from the code under test, with
// the product code of the build's product definition.
constexpr char16_t kUninstallKey64[] =
    u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" SETUP_PRODUCT_CODE;
constexpr char16_t kUninstallKey32[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" SETUP_PRODUCT_CODE;

// KEY_READ, and KEY_READ | KEY_WOW64_64KEY.
constexpr uint32_t kRead = 0x20019;
constexpr uint32_t kRead64 = 0x20119;

// 9:05:03.042 on thread 0xA1C.
constexpr char16_t kPrefix[] = u"9:05:03.042 [     A1C] ";

inline std::u16string Line(const std::u16string& message) { return kPrefix + message; }

inline Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A machine of the given architecture whose version key, in the view the
// launcher reads, holds version; root is the current directory, and nothing
// is on the medium yet.
inline sim::Machine& MakeEmptyMedium(bool native64, const std::u16string& version,
                                     const std::u16string& root = u"D:\\") {
  sim::Machine& machine = sim::Reset();
  machine.architecture = native64 ? 9 : 0;
  machine.time = {9, 5, 3, 42};
  machine.threadId = 0xA1C;
  machine.currentDirectory = root;
  sim::SetStringValue(native64 ? sim::View::k64 : sim::View::k32, kVersionKey, u"CurrentVersion",
                      version);
  return machine;
}

// The same with the setup programs of every row at the medium's root.
inline sim::Machine& MakeMachine(bool native64, const std::u16string& version,
                                 const std::u16string& root = u"D:\\") {
  sim::Machine& machine = MakeEmptyMedium(native64, version, root);
  const std::u16string base = root.back() == u'\\' ? root : root + u"\\";
  for (const RowTrace& row : kRowTraces)
    sim::AddEntry(base + row.folder + u"\\Install_CD\\Setup.exe");
  return machine;
}

inline uint32_t RunWith(const std::u16string& argumentText) {
  return LauncherMain(nullptr, nullptr, argumentText.c_str(), 10);
}

// One row of a table that runs on a machine of its own: a failure inside
// names the row, and so does a key or handle the row's machine left open,
// checked when the row ends (the main's check after the test would only
// number the machine).
class MachineRow {
 public:
  MachineRow(const char* file, int line, const std::string& name) : trace_(file, line, name) {}
  MachineRow(const MachineRow&) = delete;
  MachineRow& operator=(const MachineRow&) = delete;
  ~MachineRow() {
    const std::vector<std::string> problems = sim::TakeProblems();
    EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
  }

 private:
  testing::ScopedTrace trace_;
};

}  // namespace testing_medium

#define SCOPED_MACHINE_ROW(name) \
  const testing_medium::MachineRow machine_row_(__FILE__, __LINE__, name)
