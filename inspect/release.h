// Which Windows release the launcher runs on, from the registry's version
// string, and which processor architecture the machine has natively.
#pragma once

#include "os/os.h"

namespace inspect {

// The release class that selects a row of the medium's layout. The numbers
// are the rows' places in that table, not the releases' order; XP is the
// catch-all.
enum class ReleaseCode : int32_t { Win7 = 0, Win8 = 1, XP = 2, WinBlue = 3 };

constexpr size_t kVersionCapacity = 16383;
constexpr size_t kRegistryMessageCapacity = 260;

// True for x64 and Itanium. Sends no message.
bool IsNative64Bit();

// Reads "CurrentVersion" into buffer; byteSize is in bytes, in and out.
// Returns the status of the failed open (after sending its message to the
// debugger output), or else the status of the query.
int32_t ReadWindowsVersionString(os::Char* buffer, uint32_t* byteSize);

struct Classification {
  ReleaseCode release;
  const os::Char* message;
};

struct ReleaseRow {
  const os::Char* version;
  Classification result;
};

// The version strings that select a release other than the catch-all. The
// medium's layout has a row for each of these codes and for kCatchAll's, and
// checks so when it is compiled. (Unnamed, as when the table lived in
// release.cpp alone: the images keep their bytes.)
namespace {
constexpr ReleaseRow kReleases[] = {
    {u"6.1", {ReleaseCode::Win7, u"OS is Win7"}},
    {u"6.2", {ReleaseCode::Win8, u"OS is Win8"}},
    {u"6.3", {ReleaseCode::WinBlue, u"OS is Winblue"}},
};
constexpr Classification kCatchAll = {ReleaseCode::XP, u"OS is XP"};
}  // namespace

// Exact, case-sensitive match against the version strings of kReleases;
// anything else, the empty string included, is the catch-all, XP.
Classification ClassifyVersionString(const os::Char* version);

// Never fails: a registry failure shows only as XP.
ReleaseCode GetWindowsRelease();

}  // namespace inspect
