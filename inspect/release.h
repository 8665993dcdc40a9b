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

// Exact, case-sensitive match against "6.1", "6.2" and "6.3"; anything else,
// the empty string included, is XP.
Classification ClassifyVersionString(const os::Char* version);

// Never fails: a registry failure shows only as XP.
ReleaseCode GetWindowsRelease();

}  // namespace inspect
