// Control of the simulated Windows that stands behind os/os.h in host tests.
//
// The model: a machine with a native architecture; a registry with a 32-bit
// and a 64-bit view (on 64-bit machines the 32-bit view of SOFTWARE is
// redirected to SOFTWARE\Wow6432Node), keys that refuse access, values of any
// type and size; file-system entries; a current directory and GetFullPathNameW's
// rules; process creation; a debug-output recorder; a clock and a thread id;
// files with content, opened for reading with Windows' share modes, with an
// identity (volume and index) per object and directories that can be held
// and be reparse points; a child started suspended; and a
// SHA-256 hash provider (its digest computed here, on the host); and a
// record of every handle, key, provider and hash opened and closed.
//
// Every buffer handed in with a size is touched over that whole size, so a
// size larger than the buffer really is shows as an overflow under
// AddressSanitizer, whose redzones are the guard units around each buffer; a
// debug-output string longer than a trace line is recorded as a fault.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "os/os.h"

namespace sim {

// Windows values that only the simulation and the tests need.
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorSharingViolation = 32;
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorInvalidName = 123;
constexpr uint32_t kErrorBadExeFormat = 193;
constexpr uint32_t kErrorMoreData = 234;

constexpr uint32_t kKeyAllAccess = 0xF003F;
constexpr uint32_t kKeyWow6432Key = 0x0200;

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;

constexpr uint16_t kArchitectureIntel = 0;

enum class View { k32, k64 };

// Calls whose failure can be forced.
enum class Call {
  kResolveFullPath,
  kPathExists,
  kStartProcess,
  kWaitForProcess,
  kReadExitCode,  // GetExitCodeProcess
  kCloseObject,
  kOpenKey,
  kQueryValue,
  kCloseKey,
  kOpenFile,        // CreateFileW
  kReadFile,        // ReadFile
  kAcquireHasher,   // CryptAcquireContextW
  kCreateHash,      // CryptCreateHash
  kHashData,        // CryptHashData
  kReadHash,        // CryptGetHashParam
  kOpenPathStep,    // CreateFileW of a directory on the way, not following a link
  kReadIdentity,    // GetFileInformationByHandle
  kOpenToIdentify,  // CreateFileW for the attributes, following links
  kResumeChild,     // ResumeThread
  kEndChild,        // TerminateProcess of the child
  kReadImagePath,   // QueryFullProcessImageNameW
};

// What an open asks for and what it lets others do, as CreateFileW's
// dwDesiredAccess and dwShareMode reduce to them.
enum Access : uint32_t { kRead = 1, kWrite = 2, kDelete = 4 };

enum class EntryKind { kFile, kDirectory, kNotExecutable };

struct ProcessStart {
  std::u16string application;
  std::u16string commandLine;
  bool inheritHandles;
  uint32_t creationFlags;
};
bool operator==(const ProcessStart& a, const ProcessStart& b);
void PrintTo(const ProcessStart& start, std::ostream* out);  // for test failures

struct KeyOpen {
  std::u16string path;  // as the caller passed it
  uint32_t access;
  int32_t status;
};
bool operator==(const KeyOpen& a, const KeyOpen& b);
void PrintTo(const KeyOpen& open, std::ostream* out);

// Everything a test can set and everything the launcher left behind.
struct Machine {
  uint16_t architecture = kArchitectureIntel;
  std::u16string commandLine = u"Setup.exe";
  int showCommand = os::kShowDefault;
  std::u16string currentDirectory = u"C:\\";
  os::LocalTime time = {12, 0, 0, 0};
  uint32_t threadId = 0x1;
  uint32_t lastError = 0;
  // What GetExitCodeProcess gives for the setup program once it has ended.
  uint32_t childExitCode = 0;

  // Forced failures: the error to fail with, after letting `pass` calls through.
  struct Failure {
    uint32_t error;
    int pass;
  };
  std::map<Call, Failure> failures;

  std::vector<std::u16string> debugOutput;
  std::vector<ProcessStart> processStarts;
  std::vector<KeyOpen> keyOpens;
  std::vector<std::u16string> resolvedPaths;  // inputs of ResolveFullPath
  std::vector<std::string> events;            // every call, in order
  std::vector<std::string> faults;            // misuse of a handle or key
  // Runs inside the wait for the setup program, as if the setup program or
  // another one did something while it ran; not for a child that was never
  // let run.
  std::function<void()> whileChildRuns;
  // Runs inside CreateProcessW before the image is opened: another program
  // re-points a path between the check and the start.
  std::function<void()> whileStarting;
  // QueryFullProcessImageNameW: false where this Windows lacks it (XP);
  // what it names when not empty, else the image the child was started from.
  bool imagePathKnown = true;
  std::u16string childImagePath;
  // CryptGetHashParam's digest with this byte changed (-1: none), as if the
  // pin differed from the file's digest in that byte alone.
  int changedDigestByte = -1;
};

// Starts a fresh machine: 32-bit, empty registry and file system. What the
// machine before it left wrong (see HandleProblems) is kept for
// TakeProblems: a test that goes through many machines cannot wipe a leak of
// an early one by starting the next.
Machine& Reset();

// Registry. Paths are relative to HKEY_LOCAL_MACHINE, in the view's own
// terms (as `reg add /reg:32|64` takes them). allowedAccess is what an open
// may ask for; the view flags are always allowed.
void AddKey(View view, const std::u16string& path, uint32_t allowedAccess = kKeyAllAccess);
void SetValue(View view, const std::u16string& path, const std::u16string& name, uint32_t type,
              const std::vector<uint8_t>& data);
// A REG_SZ with its terminator, as Windows stores it.
void SetStringValue(View view, const std::u16string& path, const std::u16string& name,
                    const std::u16string& value);

// File system: full paths, compared without regard to case.
void AddEntry(const std::u16string& fullPath, EntryKind kind = EntryKind::kFile);
// A file with its bytes; an entry added without them is empty.
void AddFile(const std::u16string& fullPath, const std::string& content);

// A junction, symbolic link or mount point at fullPath (a directory, or a
// file): FILE_ATTRIBUTE_REPARSE_POINT for an open that does not follow it.
void MarkReparsePoint(const std::u16string& fullPath);
// The path and every path under it reach other objects from now on, as
// after a link on it was re-pointed to a copy: a handle opened before keeps
// the old identity. Content stays as it is unless AddFile changes it.
void Repoint(const std::u16string& fullPath);

// Another program's open of the file with access and share (Access bits) at
// this moment: 0 when Windows would grant it, ERROR_SHARING_VIOLATION when
// an open handle's share mode or this share mode forbids it, or
// ERROR_FILE_NOT_FOUND. Nothing stays open. CreateProcessW opens the image
// so, for reading and sharing reading and deleting.
uint32_t TryOpen(const std::u16string& fullPath, uint32_t access, uint32_t share);

// RegDeleteValueW, for a key that is there without the value.
void DeleteValue(View view, const std::u16string& path, const std::u16string& name);

void FailCall(Call call, uint32_t error, int pass = 0);

// Handles and keys of the current machine opened and not closed, closed more
// than once, or misused, and its other faults (a debug-output string longer
// than a trace line); empty when every one was closed exactly once.
std::vector<std::string> HandleProblems();

// The problems of every machine since the last call, the current one
// included, each led by "machine N: " for the machine the Nth Reset since
// then started; then starts a fresh machine, so that nothing is reported
// twice. The host tests' main checks this after every test.
std::vector<std::string> TakeProblems();

}  // namespace sim
