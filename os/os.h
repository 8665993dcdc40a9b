// The one seam between the launcher and Windows.
//
// Two implementations stand behind these declarations: os_win32.cpp makes the
// real calls, os_sim.cpp is a simulated Windows for host tests. Nothing else in
// the launcher includes windows.h. Each function is a thin stand-in for the
// Windows call named in its comment and keeps that call's failure convention.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace os {

// UTF-16 code units, handed unchanged to the W functions.
using Char = char16_t;

// Each kind of handle is a type of its own, never defined: a registry key
// cannot be handed to CloseHandle, nor a thread to the wait for the process.
struct ProcessObject;
struct ThreadObject;
struct KeyObject;
struct FileObject;
struct HashProviderObject;
struct HashObject;
using ProcessHandle = ProcessObject*;
using ThreadHandle = ThreadObject*;
using RegistryKey = KeyObject*;
using FileHandle = FileObject*;
using HashProvider = HashProviderObject*;
using Hash = HashObject*;

constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorFilenameExcedRange = 206;
constexpr uint32_t kErrorBadPathname = 161;
constexpr uint32_t kErrorInvalidImageHash = 577;
constexpr uint32_t kErrorStoppedOnSymlink = 681;

constexpr uint32_t kKeyRead = 0x20019;
constexpr uint32_t kKeyWow6464Key = 0x0100;

constexpr uint16_t kArchitectureIa64 = 6;
constexpr uint16_t kArchitectureAmd64 = 9;

constexpr int kShowDefault = 10;

// CreateProcessW's CREATE_SUSPENDED: the child's first thread waits for
// ResumeChild, so nothing of it runs before the launcher lets it.
constexpr uint32_t kCreateSuspended = 0x4;

struct LocalTime {
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

struct ChildProcess {
  ProcessHandle process;
  ThreadHandle thread;
};

// Start-up.
const Char* ReadCommandLine();                    // GetCommandLineW
void* ModuleInstance();                           // the image's own base address
int StartupShowCommand();                         // GetStartupInfoW's show value, or kShowDefault
[[noreturn]] void EndProcess(uint32_t exitCode);  // ExitProcess
// TerminateProcess on itself: no DLL is told and nothing runs on the way out,
// for a process whose own state can no longer be trusted.
[[noreturn]] void EndProcessAtOnce(uint32_t exitCode);
// Values that differ per process and per start, mixed: the high-resolution
// counter, process and thread id, system time and tick count
// (QueryPerformanceCounter, GetCurrentProcessId, GetCurrentThreadId,
// GetSystemTimeAsFileTime, GetTickCount: all there on XP).
uint32_t StartupEntropy();

// Kernel services.
uint16_t NativeProcessorArchitecture();  // GetNativeSystemInfo
// GetFullPathNameW: the length written without the terminator; the size
// needed, terminator included, when the buffer is too small; 0 on failure.
uint32_t ResolveFullPath(const Char* path, uint32_t capacity, Char* buffer);
bool PathExists(const Char* path);  // GetFileAttributesW, file or directory
// CreateProcessW with no security attributes, the launcher's environment and
// current directory, and a zeroed STARTUPINFOW whose size field is set.
// The command line may be modified by the call. False on failure.
bool StartProcess(const Char* application, Char* commandLine, bool inheritHandles,
                  uint32_t creationFlags, ChildProcess* child);
// WaitForSingleObject, INFINITE: true when the process has ended, false when
// the wait failed (WAIT_FAILED; GetLastError says why).
[[nodiscard]] bool WaitForProcess(ProcessHandle process);
// GetExitCodeProcess of the ended process: false on failure (GetLastError
// says why). Only an image that passes the setup program's code on calls it.
[[nodiscard]] bool ReadExitCode(ProcessHandle process, uint32_t* exitCode);
bool CloseObject(ProcessHandle process);  // CloseHandle
bool CloseObject(ThreadHandle thread);    // CloseHandle
uint32_t LastError();                     // GetLastError
LocalTime ReadLocalTime();                // GetLocalTime
uint32_t CurrentThreadId();               // GetCurrentThreadId
void SendDebugOutput(const Char* text);   // OutputDebugStringW

// The error of a call that just failed: GetLastError, or ERROR_GEN_FAILURE
// when the call left it 0, so that a failure never reads as success.
inline uint32_t LastFailureCode() {
  const uint32_t error = LastError();
  return error != 0 ? error : kErrorGenFailure;
}

// A pinned image's file check. Declared for every build so that the
// simulation and its tests see one seam; os_win32.cpp defines them only for
// a pinned image (SETUP_PINNED), whose own import libraries name the calls,
// so that an unpinned image imports nothing more.
constexpr uint32_t kSha256Size = 32;
// CreateFileW for reading, OPEN_EXISTING, sequential scan, with
// FILE_FLAG_OPEN_REPARSE_POINT (a link at the path's end is opened itself,
// so that the caller sees it): others may read the file while it is open,
// but neither write, delete nor rename it. The handle is not inheritable, so
// the setup program's start does not pass it on. False on failure.
bool OpenFileForReading(const Char* path, FileHandle* file);
// ReadFile: false on failure; at the end of the file true with *bytesRead 0.
bool ReadFileChunk(FileHandle file, void* buffer, uint32_t capacity, uint32_t* bytesRead);
bool CloseObject(FileHandle file);  // CloseHandle
// CryptAcquireContextW with PROV_RSA_AES and CRYPT_VERIFYCONTEXT: no key
// container, only hashing. False on failure.
bool AcquireHashProvider(HashProvider* provider);
bool CreateSha256(HashProvider provider, Hash* hash);           // CryptCreateHash, CALG_SHA_256
bool HashData(Hash hash, const void* data, uint32_t byteSize);  // CryptHashData
// CryptGetHashParam HP_HASHVAL: the hash's 32 bytes.
bool ReadSha256(Hash hash, uint8_t (&value)[kSha256Size]);
bool DestroyHash(Hash hash);                      // CryptDestroyHash
bool ReleaseHashProvider(HashProvider provider);  // CryptReleaseContext

// What a pinned image holds between its check and the setup program's end,
// and confirms at the start: each step of a path, the file at its end, and
// which object a path reaches.
//
// A file's identity as GetFileInformationByHandle gives it: the volume's
// serial number and the file index name one object, whatever path reached it.
// In that call's own layout (BY_HANDLE_FILE_INFORMATION), which Windows
// writes itself; the times, size and link count are not read.
struct FileIdentity {
  uint32_t attributes;
  uint32_t times[6];
  uint32_t volumeSerialNumber;
  uint32_t sizeHigh;
  uint32_t sizeLow;
  uint32_t linkCount;
  uint32_t indexHigh;
  uint32_t indexLow;
};
constexpr uint32_t kFileAttributeReparsePoint = 0x400;
// CreateFileW of a directory on a path, for reading, with
// FILE_FLAG_OPEN_REPARSE_POINT (a junction, symbolic link or mount point
// there is opened itself, not followed) and FILE_FLAG_BACKUP_SEMANTICS (a
// directory can be opened at all). It shares reading and writing but not
// deleting, so that while it is open the directory can be neither renamed,
// moved nor removed, and no other name can come to stand in its place. Not
// inheritable. False on failure.
bool OpenPathStep(const Char* path, FileHandle* step);
bool ReadFileIdentity(FileHandle file, FileIdentity* identity);  // GetFileInformationByHandle
// CreateFileW for the file attributes only, following every link as
// CreateProcessW does, sharing everything (it conflicts with no other open),
// directories too: which object the path reaches now. False on failure.
bool OpenToIdentify(const Char* path, FileHandle* file);
// ResumeThread of a child started with kCreateSuspended: false on failure.
bool ResumeChild(ThreadHandle thread);
// TerminateProcess of a child: false on failure.
bool EndChild(ProcessHandle process, uint32_t exitCode);
enum class ImagePathResult { kRead, kUnknown, kFailed };
// QueryFullProcessImageNameW (Win32 form): the file the child's image was
// mapped from. Looked up in KERNEL32 at run time, since it came with Vista:
// kUnknown where this Windows lacks it (XP), kFailed when it failed
// (GetLastError says why).
ImagePathResult ReadChildImagePath(ProcessHandle process, uint32_t capacity, Char* buffer);

// Registry services on HKEY_LOCAL_MACHINE; each returns a Windows status.
int32_t OpenLocalMachineKey(const Char* subKey, uint32_t access,
                            RegistryKey* key);  // RegOpenKeyExW
// RegQueryValueExW without the type: byteSize is in and out, in bytes.
int32_t QueryValue(RegistryKey key, const Char* name, void* data, uint32_t* byteSize);
int32_t CloseKey(RegistryKey key);  // RegCloseKey

}  // namespace os
