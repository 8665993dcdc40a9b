#include "inspect/release.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/sim.h"
#include "sim_medium.h"

namespace {

using inspect::ReleaseCode;

using testing_medium::kVersionKey;

TEST(ReleaseTest, ClassifiesOnlyTheExactVersionStrings) {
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
    EXPECT_EQ(std::u16string(found.message), c.message);
  }
}

TEST(ReleaseTest, NativeArchitecture) {
  const struct {
    uint16_t architecture;
    bool native64;
  } cases[] = {{0, false}, {5, false}, {6, true}, {9, true}, {12, false}, {0xFFFF, false}};
  for (const auto& c : cases) {
    sim::Reset().architecture = c.architecture;
    EXPECT_EQ(inspect::IsNative64Bit(), c.native64) << c.architecture;
    EXPECT_TRUE(sim::Current().debugOutput.empty());
  }
}

// The key is opened for reading only, in the 64-bit view on 64-bit machines,
// and closed before the read returns.
TEST(ReleaseTest, OpensTheVersionKeyForReadingInTheNativeView) {
  for (bool native64 : {false, true}) {
    sim::Machine& machine = testing_medium::MakeMachine(native64, u"6.1");
    EXPECT_EQ(inspect::GetWindowsRelease(), ReleaseCode::Win7);
    ASSERT_EQ(machine.keyOpens.size(), 1u);
    EXPECT_EQ(machine.keyOpens[0].path, kVersionKey);
    EXPECT_EQ(machine.keyOpens[0].access, native64 ? 0x20119u : 0x20019u);
    const std::vector<std::u16string> expected = {native64 ? u"64bit system" : u"32bit system",
                                                  u"OS is Win7"};
    EXPECT_EQ(machine.debugOutput, expected);
    testing_medium::ExpectAllClosed();
  }
}

// A key that grants reading but not full access, as for a standard user,
// still gives the right release.
TEST(ReleaseTest, ReadsTheReleaseWithoutAdministratorRights) {
  sim::Machine& machine = testing_medium::MakeMachine(true, u"6.3");
  sim::AddKey(sim::View::k64, kVersionKey, os::kKeyRead);
  EXPECT_EQ(inspect::GetWindowsRelease(), ReleaseCode::WinBlue);
  EXPECT_EQ(machine.debugOutput.back(), u"OS is Winblue");
}

// On a 64-bit machine only the 64-bit view counts.
TEST(ReleaseTest, The32BitViewIsNotReadOn64BitWindows) {
  sim::Machine& machine = testing_medium::MakeMachine(true, u"6.2");
  sim::SetStringValue(sim::View::k32, kVersionKey, u"CurrentVersion", u"6.1");
  EXPECT_EQ(inspect::GetWindowsRelease(), ReleaseCode::Win8);
  EXPECT_EQ(machine.debugOutput.back(), u"OS is Win8");
}

TEST(ReleaseTest, AnOpenThatFailsIsReportedAndReadsAsXP) {
  // A key that refuses even reading, on a 64-bit machine.
  testing_medium::MakeMachine(true, u"6.1");
  sim::AddKey(sim::View::k64, kVersionKey, 0);
  EXPECT_EQ(inspect::GetWindowsRelease(), ReleaseCode::XP);
  std::vector<std::u16string> expected = {
      u"64bit system",
      u"can't read reg SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion,error code:0x5",
      u"OS is XP"};
  EXPECT_EQ(sim::Current().debugOutput, expected);
  testing_medium::ExpectAllClosed();

  // No key at all, on a 32-bit machine.
  sim::Reset();
  EXPECT_EQ(inspect::GetWindowsRelease(), ReleaseCode::XP);
  expected = {u"32bit system",
              u"can't read reg SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion,error code:0x2",
              u"OS is XP"};
  EXPECT_EQ(sim::Current().debugOutput, expected);
}

TEST(ReleaseTest, ReadReturnsTheStatusAndLeavesTheBufferAloneOnFailure) {
  sim::Reset();
  sim::FailCall(sim::Call::kOpenKey, 0x3F0);
  char16_t buffer[8] = {u'#', 0};
  uint32_t size = sizeof(buffer);
  EXPECT_EQ(inspect::ReadWindowsVersionString(buffer, &size), 0x3F0);
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_EQ(sim::Current().debugOutput.back(),
            u"can't read reg SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion,error code:0x3f0");

  testing_medium::MakeMachine(false, u"6.1.7601");
  size = sizeof(buffer);
  EXPECT_EQ(inspect::ReadWindowsVersionString(buffer, &size), 234);  // ERROR_MORE_DATA
  testing_medium::ExpectAllClosed();
}

TEST(ReleaseTest, ValuesThatAreNotTheExactStringReadAsXP) {
  const std::vector<uint8_t> dword = {0x36, 0, 0x2E, 0};  // "6." as REG_DWORD
  const std::vector<uint8_t> unterminated = {u'6', 0, u'.', 0, u'1', 0};
  const struct {
    uint32_t type;
    std::vector<uint8_t> data;
    ReleaseCode release;
  } cases[] = {
      {sim::kRegDword, dword, ReleaseCode::XP},
      // The zero fill behind the data terminates an unterminated value.
      {sim::kRegBinary, unterminated, ReleaseCode::Win7},
      {sim::kRegSz, {}, ReleaseCode::XP},
      {sim::kRegSz, std::vector<uint8_t>(16384, 0x41), ReleaseCode::XP},
  };
  for (const auto& c : cases) {
    testing_medium::MakeMachine(false, u"");
    sim::SetValue(sim::View::k32, kVersionKey, u"CurrentVersion", c.type, c.data);
    EXPECT_EQ(inspect::GetWindowsRelease(), c.release);
    testing_medium::ExpectAllClosed();
  }
}

}  // namespace
