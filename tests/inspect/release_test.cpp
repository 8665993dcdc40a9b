/*
 * Checks the step from the registry's version string to a release code, first on strings handed
 * straight to the classifier, then on whole reads from the simulated machine. A read finds the
 * native width, opens the version key in the matching view and fetches the string. It leaves a
 * trace line for the width and one for a failed open; the full call adds one for the release. The
 * tests that read start the machine afresh, then arrange keys or failures, then compare what was
 * recorded since.
 */
#include "inspect/release.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/sim.h"
#include "sim_medium.h"

namespace {

using inspect::ReleaseCode;

using testing_medium::KeyOpens;
using testing_medium::kVersionKey;
using testing_medium::Lines;
using testing_medium::MakeMachine;

TEST(ReleaseTest, ClassifiesOnlyTheExactVersionStrings) {
  // The rows behind "6.3" rule out a looser match: "6.10" would pass as Win7 by its prefix and
  // "6.1 " by trimming, and an empty string must fall to XP like other unknown text.
  const struct {
    const char16_t* version;
    ReleaseCode release;
    const char16_t* message;
  } cases[] = {
      {u"6.1", ReleaseCode::Win7, u"OS is Win7"},
      {u"6.2", ReleaseCode::Win8, u"OS is Win8"},
      {u"6.3", ReleaseCode::WinBlue, u"OS is Winblue"},
      {u"5.1", ReleaseCode::XP, u"OS is XP"},
      {u"6.0", ReleaseCode::XP, u"OS is XP"},
      {u"6.10", ReleaseCode::XP, u"OS is XP"},
      {u"6.1 ", ReleaseCode::XP, u"OS is XP"},
      {u" 6.1", ReleaseCode::XP, u"OS is XP"},
      {u"6", ReleaseCode::XP, u"OS is XP"},
      {u"", ReleaseCode::XP, u"OS is XP"},
  };
  for (const auto& c : cases) {
    const inspect::Classification found = inspect::ClassifyVersionString(c.version);
    EXPECT_EQ(found.release, c.release) << testing::PrintToString(std::u16string(c.version));
    // Made a string so that the text is compared; two char16_t pointers would be compared by
    // address.
    EXPECT_EQ(std::u16string(found.message), c.message);
  }
  // A new row of kReleases needs its version string among the cases.
  for (const inspect::ReleaseRow& row : inspect::kReleases) {
    bool covered = false;
    for (const auto& c : cases) covered = covered || c.release == row.result.release;
    EXPECT_TRUE(covered) << "no case of release " << static_cast<int>(row.result.release);
  }
}

TEST(ReleaseTest, NativeArchitecture) {
  // Only 6 and 9 count as 64-bit. The rows for 12 and 0xFFFF keep a plain "6 or above" from
  // passing.
  const struct {
    uint16_t architecture;
    bool native64;
  } cases[] = {{0, false}, {5, false}, {6, true}, {9, true}, {12, false}, {0xFFFF, false}};
  for (const auto& c : cases) {
    SCOPED_MACHINE_ROW(std::to_string(c.architecture));
    sim::Machine& machine = sim::Reset();
    machine.architecture = c.architecture;
    EXPECT_EQ(inspect::IsNative64Bit(), c.native64);
    // Finding the width writes no trace; the "64bit system" line belongs to the read that uses the
    // answer.
    EXPECT_TRUE(machine.debugOutput.empty());
  }
}

// The key is opened for reading only, in the 64-bit view on 64-bit machines,
// and closed before the read returns (the key check after every test).
TEST(ReleaseTest, OpensTheVersionKeyForReadingInTheNativeView) {
  // The masks are KEY_READ, 0x20019, and the same with KEY_WOW64_64KEY, 0x100, added.
  const struct {
    bool native64;
    KeyOpens keyOpens;
    Lines debugOutput;
  } cases[] = {
      {false, {{kVersionKey, 0x20019, 0}}, {u"32bit system", u"OS is Win7"}},
      {true, {{kVersionKey, 0x20119, 0}}, {u"64bit system", u"OS is Win7"}},
  };
  for (const auto& c : cases) {
    SCOPED_MACHINE_ROW(c.native64 ? "64-bit" : "32-bit");
    sim::Machine& machine = MakeMachine(c.native64, u"6.1");
    EXPECT_EQ(inspect::GetWindowsRelease(), ReleaseCode::Win7);
    EXPECT_EQ(machine.keyOpens, c.keyOpens);
    EXPECT_EQ(machine.debugOutput, c.debugOutput);
  }
}

// A key that grants reading but not full access, as for a standard user,
// still gives the right release.
TEST(ReleaseTest, ReadsTheReleaseWithoutAdministratorRights) {
  sim::Machine& machine = MakeMachine(true, u"6.3");
  // This narrows what the key grants and keeps its value, as the 6.3 found below shows. An open
  // that asked for more than reading would be refused and give XP.
  sim::AddKey(sim::View::k64, kVersionKey, os::kKeyRead);
  EXPECT_EQ(inspect::GetWindowsRelease(), ReleaseCode::WinBlue);
  const Lines expected = {u"64bit system", u"OS is Winblue"};
  EXPECT_EQ(machine.debugOutput, expected);
}

// On a 64-bit machine only the 64-bit view counts.
TEST(ReleaseTest, The32BitViewIsNotReadOn64BitWindows) {
  sim::Machine& machine = MakeMachine(true, u"6.2");
  // The two views hold different versions, so a read of the wrong one shows up as Win7.
  sim::SetStringValue(sim::View::k32, kVersionKey, u"CurrentVersion", u"6.1");
  EXPECT_EQ(inspect::GetWindowsRelease(), ReleaseCode::Win8);
  const Lines expected = {u"64bit system", u"OS is Win8"};
  EXPECT_EQ(machine.debugOutput, expected);
}

TEST(ReleaseTest, AnOpenThatFailsIsReportedAndReadsAsXP) {
  const struct {
    const char* name;
    bool native64;
    void (*arrange)();
    Lines debugOutput;
  } cases[] = {
      {"refuses even reading, 64-bit",
       true,
       [] { sim::AddKey(sim::View::k64, kVersionKey, 0); },
       {u"64bit system",
        u"can't read reg SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion,error code:0x5",
        u"OS is XP"}},
      {"no key at all, 32-bit",
       false,
       [] {},
       {u"32bit system",
        u"can't read reg SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion,error code:0x2",
        u"OS is XP"}},
  };
  for (const auto& c : cases) {
    SCOPED_MACHINE_ROW(c.name);
    // A bare machine, since MakeMachine would bring the version key that the second row must lack.
    // It is 32-bit until the architecture is set.
    sim::Machine& machine = sim::Reset();
    if (c.native64) machine.architecture = os::kArchitectureAmd64;
    c.arrange();
    EXPECT_EQ(inspect::GetWindowsRelease(), ReleaseCode::XP);
    EXPECT_EQ(machine.debugOutput, c.debugOutput);
  }
}

TEST(ReleaseTest, ReadReturnsTheStatusAndLeavesTheBufferAloneOnFailure) {
  sim::Machine& machine = sim::Reset();
  sim::FailCall(sim::Call::kOpenKey, 0x3F0);
  // The mark in the first unit shows whether a failed read wrote to the buffer.
  char16_t buffer[8] = {u'#', 0};
  // In bytes, so 16 here for eight units.
  uint32_t size = sizeof(buffer);
  EXPECT_EQ(inspect::ReadWindowsVersionString(buffer, &size), 0x3F0);
  EXPECT_EQ(buffer[0], u'#');
  const Lines expected = {
      u"32bit system",
      u"can't read reg SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion,error code:0x3f0"};
  EXPECT_EQ(machine.debugOutput, expected);
}

// Sixteen bytes of buffer for the nine units of "6.1.7601" and its
// terminator: the query's own status comes back, and the key is closed all
// the same.
TEST(ReleaseTest, ReadReturnsTheStatusOfTheQuery) {
  MakeMachine(false, u"6.1.7601");
  char16_t buffer[8] = {};
  uint32_t size = sizeof(buffer);
  EXPECT_EQ(inspect::ReadWindowsVersionString(buffer, &size), 234);  // ERROR_MORE_DATA
}

}  // namespace
