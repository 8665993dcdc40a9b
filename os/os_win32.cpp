// The real Windows behind the seam: one call each, no C runtime.
#include <windows.h>
#if defined(SETUP_PINNED)
// Left out by WIN32_LEAN_AND_MEAN; only a pinned image hashes.
#include <wincrypt.h>
#endif

#include "os/os.h"

// Each function casts the seam's own text, handle and out-value types to the Windows ones, makes
// its call and reduces the outcome to a bool, a status code or a small value. No state is kept
// here between calls: a handle goes out through a parameter, and the caller passes it to later
// calls and closes it. The static_asserts hold the sizes, layouts and constants that these casts
// rely on. A false result carries no reason, so a caller that wants one reads LastError before
// another call overwrites it.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace os {
namespace {

static_assert(sizeof(wchar_t) == sizeof(Char), "the W functions take UTF-16");
static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND && kErrorGenFailure == ERROR_GEN_FAILURE &&
                  kErrorFilenameExcedRange == ERROR_FILENAME_EXCED_RANGE,
              "the seam's errors are Windows' own");
static_assert(kKeyRead == KEY_READ && kKeyWow6464Key == KEY_WOW64_64KEY,
              "the seam's access rights are Windows' own");
static_assert(kArchitectureIa64 == PROCESSOR_ARCHITECTURE_IA64 &&
                  kArchitectureAmd64 == PROCESSOR_ARCHITECTURE_AMD64 &&
                  kShowDefault == SW_SHOWDEFAULT,
              "the seam's values are Windows' own");

// Only the pointer's type changes; nothing is copied or converted.
LPCWSTR Wide(const Char* text) { return reinterpret_cast<LPCWSTR>(text); }
LPWSTR Wide(Char* text) { return reinterpret_cast<LPWSTR>(text); }

// The seam's out values are handed to Windows to write itself: a copy on the
// wrapper's own frame would only cost a stack cookie in each. Windows'
// types of them have the seam's size, which these hold.
static_assert(sizeof(DWORD) == sizeof(uint32_t) && sizeof(HKEY) == sizeof(RegistryKey),
              "the seam's out values are Windows' own size");
LPDWORD Dword(uint32_t* value) { return reinterpret_cast<LPDWORD>(value); }

}  // namespace

const Char* ReadCommandLine() { return reinterpret_cast<const Char*>(GetCommandLineW()); }

// The linker puts __ImageBase at the start of the module this code is linked into, so its address
// is that module's instance handle, without a lookup that could fail.
void* ModuleInstance() { return &__ImageBase; }

int StartupShowCommand() {
  STARTUPINFOW startup;
  startup.cb = sizeof(startup);
  GetStartupInfoW(&startup);
  // wShowWindow means something only when the flag is set.
  return (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : kShowDefault;
}

void EndProcess(uint32_t exitCode) { ExitProcess(exitCode); }

// ExitProcess, behind EndProcess, still runs the DLLs' detach code; this runs no more code of the
// process, so nothing pending is flushed or cleaned up.
void EndProcessAtOnce(uint32_t exitCode) {
  TerminateProcess(GetCurrentProcess(), exitCode);
  // TerminateProcess on the own process does not return; if it ever did,
  // nothing of this process may run on.
  for (;;) {
  }
}

uint32_t StartupEntropy() {
  LARGE_INTEGER counter = {};
  QueryPerformanceCounter(&counter);
  FILETIME time = {};
  GetSystemTimeAsFileTime(&time);
  // Process and thread ids are both small, so the shift keeps them from cancelling each other's
  // bits: 0x1234 and 0x5678 give 0x12345678 instead of 0x444C.
  return counter.LowPart ^ static_cast<uint32_t>(counter.HighPart) ^ (GetCurrentProcessId() << 16) ^
         GetCurrentThreadId() ^ time.dwLowDateTime ^ time.dwHighDateTime ^ GetTickCount();
}

// In a 32-bit process on x64 Windows this gives AMD64, where GetSystemInfo would give x86.
uint16_t NativeProcessorArchitecture() {
  SYSTEM_INFO info;
  GetNativeSystemInfo(&info);
  return info.wProcessorArchitecture;
}

// The result has three meanings: 0 is failure, a value below capacity is the length without the
// terminator, and a larger one is the size needed with it. For the 8 characters of C:\a.exe,
// capacity 9 returns 8 and capacity 8 returns 9.
uint32_t ResolveFullPath(const Char* path, uint32_t capacity, Char* buffer) {
  return GetFullPathNameW(Wide(path), capacity, Wide(buffer), nullptr);
}

// Directories count as existing, and a path whose attributes can't be read for another reason
// counts as missing.
bool PathExists(const Char* path) {
  return GetFileAttributesW(Wide(path)) != INVALID_FILE_ATTRIBUTES;
}

// On success the caller owns both handles in child and must close each; on failure child is left
// untouched. commandLine has to be writable, since CreateProcessW may change it in place.
bool StartProcess(const Char* application, Char* commandLine, bool inheritHandles,
                  uint32_t creationFlags, ChildProcess* child) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(Wide(application), Wide(commandLine), nullptr, nullptr, inheritHandles,
                      creationFlags, nullptr, nullptr, &startup, &process))
    return false;
  child->process = reinterpret_cast<ProcessHandle>(process.hProcess);
  child->thread = reinterpret_cast<ThreadHandle>(process.hThread);
  return true;
}

// There is no timeout, so this blocks until the process ends; false means the wait itself failed.
bool WaitForProcess(ProcessHandle process) {
  return WaitForSingleObject(reinterpret_cast<HANDLE>(process), INFINITE) == WAIT_OBJECT_0;
}

#if defined(SETUP_PASS_EXIT_CODE)
// Call it after WaitForProcess: a process still running yields STILL_ACTIVE (259), which looks
// like an ordinary exit code.
bool ReadExitCode(ProcessHandle process, uint32_t* exitCode) {
  return GetExitCodeProcess(reinterpret_cast<HANDLE>(process), Dword(exitCode));
}
#endif

bool CloseObject(ProcessHandle process) { return CloseHandle(reinterpret_cast<HANDLE>(process)); }

// The other handles' closes are this one: one wrapper for the three.
bool CloseObject(ThreadHandle thread) {
  return CloseObject(reinterpret_cast<ProcessHandle>(thread));
}

uint32_t LastError() { return GetLastError(); }

LocalTime ReadLocalTime() {
  SYSTEMTIME time;
  GetLocalTime(&time);
  return {time.wHour, time.wMinute, time.wSecond, time.wMilliseconds};
}

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

void SendDebugOutput(const Char* text) { OutputDebugStringW(Wide(text)); }

#if defined(SETUP_PINNED)
// MinGW-w64's winerror.h lacks ERROR_INVALID_IMAGE_HASH (577), so only the
// flags can be held against the headers.
static_assert(kSha256Size == 32, "SHA-256 has 32 bytes");
static_assert(sizeof(HCRYPTPROV) == sizeof(HashProvider) && sizeof(HCRYPTHASH) == sizeof(Hash),
              "the seam's out values are Windows' own size");

namespace {

// CreateFileW of an existing path, not inheritable: the three opens differ
// only in what they ask for.
bool OpenExisting(const Char* path, DWORD access, DWORD share, DWORD flags, FileHandle* file) {
  const HANDLE opened =
      CreateFileW(Wide(path), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
  // CreateFileW reports failure with this value and not with null; file then keeps its old
  // content.
  if (opened == INVALID_HANDLE_VALUE) return false;
  *file = reinterpret_cast<FileHandle>(opened);
  return true;
}

}  // namespace

// Sharing only reads keeps others from writing, renaming or deleting the file while the handle is
// open. A link at the end of the path is opened itself, not followed.
bool OpenFileForReading(const Char* path, FileHandle* file) {
  return OpenExisting(path, GENERIC_READ, FILE_SHARE_READ,
                      FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, file);
}

// At the end of the file this returns true with a count of 0, so a reading loop must stop on the
// count as well as on false.
bool ReadFileChunk(FileHandle file, void* buffer, uint32_t capacity, uint32_t* bytesRead) {
  // ReadFile sets the count to 0 before anything else, on failure too.
  return ReadFile(reinterpret_cast<HANDLE>(file), buffer, capacity, Dword(bytesRead), nullptr);
}

bool CloseObject(FileHandle file) { return CloseObject(reinterpret_cast<ProcessHandle>(file)); }

bool AcquireHashProvider(HashProvider* provider) {
  // CRYPT_VERIFYCONTEXT asks for no stored key container, which hashing doesn't need; PROV_RSA_AES
  // is a provider type that offers SHA-256.
  return CryptAcquireContextW(reinterpret_cast<HCRYPTPROV*>(provider), nullptr, nullptr,
                              PROV_RSA_AES, CRYPT_VERIFYCONTEXT);
}

bool CreateSha256(HashProvider provider, Hash* hash) {
  return CryptCreateHash(reinterpret_cast<HCRYPTPROV>(provider), CALG_SHA_256, 0, 0,
                         reinterpret_cast<HCRYPTHASH*>(hash));
}

bool HashData(Hash hash, const void* data, uint32_t byteSize) {
  return CryptHashData(reinterpret_cast<HCRYPTHASH>(hash), static_cast<const BYTE*>(data), byteSize,
                       0);
}

// Reading the value finishes the hash, so HashData fails on it afterwards.
bool ReadSha256(Hash hash, uint8_t (&value)[kSha256Size]) {
  DWORD size = kSha256Size;
  return CryptGetHashParam(reinterpret_cast<HCRYPTHASH>(hash), HP_HASHVAL, value, &size, 0) &&
         size == kSha256Size;
}

// Destroy the hash before its provider is released.
bool DestroyHash(Hash hash) { return CryptDestroyHash(reinterpret_cast<HCRYPTHASH>(hash)); }

bool ReleaseHashProvider(HashProvider provider) {
  return CryptReleaseContext(reinterpret_cast<HCRYPTPROV>(provider), 0);
}

static_assert(kFileAttributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT &&
                  kCreateSuspended == CREATE_SUSPENDED && kErrorBadPathname == ERROR_BAD_PATHNAME,
              "the seam's values are Windows' own");

// Backup semantics are what lets CreateFileW open a directory. Without FILE_SHARE_DELETE, the step
// can't be renamed or deleted while its handle is held.
bool OpenPathStep(const Char* path, FileHandle* step) {
  return OpenExisting(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, step);
}

static_assert(sizeof(FileIdentity) == sizeof(BY_HANDLE_FILE_INFORMATION) &&
                  offsetof(FileIdentity, attributes) ==
                      offsetof(BY_HANDLE_FILE_INFORMATION, dwFileAttributes) &&
                  offsetof(FileIdentity, volumeSerialNumber) ==
                      offsetof(BY_HANDLE_FILE_INFORMATION, dwVolumeSerialNumber) &&
                  offsetof(FileIdentity, indexHigh) ==
                      offsetof(BY_HANDLE_FILE_INFORMATION, nFileIndexHigh) &&
                  offsetof(FileIdentity, indexLow) ==
                      offsetof(BY_HANDLE_FILE_INFORMATION, nFileIndexLow),
              "the seam's file identity is Windows' own layout");

// Two open handles refer to the same file when the volume serial number and both index halves
// match.
bool ReadFileIdentity(FileHandle file, FileIdentity* identity) {
  return GetFileInformationByHandle(reinterpret_cast<HANDLE>(file),
                                    reinterpret_cast<LPBY_HANDLE_FILE_INFORMATION>(identity));
}

// Unlike the other two opens, this follows links to their target. Asking for attributes alone
// avoids a sharing conflict with a handle from OpenFileForReading.
bool OpenToIdentify(const Char* path, FileHandle* file) {
  return OpenExisting(path, FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      FILE_FLAG_BACKUP_SEMANTICS, file);
}

bool ResumeChild(ThreadHandle thread) {
  // ResumeThread returns the previous suspend count, 1 for a child just created suspended, and
  // 0xFFFFFFFF on failure.
  return ResumeThread(reinterpret_cast<HANDLE>(thread)) != static_cast<DWORD>(-1);
}

// Termination is only started here; WaitForProcess tells when the process is gone.
bool EndChild(ProcessHandle process, uint32_t exitCode) {
  return TerminateProcess(reinterpret_cast<HANDLE>(process), exitCode);
}

ImagePathResult ReadChildImagePath(ProcessHandle process, uint32_t capacity, Char* buffer) {
  using QueryImageName = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
  const HMODULE kernel32 = GetModuleHandleW(L"KERNEL32.dll");
  // Looked up at run time, since a static import would stop the program from loading on a Windows
  // that lacks the function. kUnknown reports that case apart from a failed query.
  const FARPROC found =
      kernel32 != nullptr ? GetProcAddress(kernel32, "QueryFullProcessImageNameW") : nullptr;
  if (found == nullptr) return ImagePathResult::kUnknown;
  // FARPROC is the one type GetProcAddress has for every function.
  const QueryImageName query = reinterpret_cast<QueryImageName>(reinterpret_cast<void*>(found));
  // Goes in as the capacity in characters and comes back as the length, which is dropped because
  // the path is null-terminated.
  DWORD size = capacity;
  return query(reinterpret_cast<HANDLE>(process), 0, Wide(buffer), &size)
             ? ImagePathResult::kRead
             : ImagePathResult::kFailed;
}
#endif

// The registry functions return their error code directly, so 0 is success and LastError is not
// involved.
int32_t OpenLocalMachineKey(const Char* subKey, uint32_t access, RegistryKey* key) {
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(subKey), 0, access, reinterpret_cast<PHKEY>(key));
}

// byteSize goes in as the buffer's size and comes out as the data's, in bytes: a stored "1.8" with
// its terminator takes 8. The value's type isn't reported, and a stored string may lack its
// terminator.
int32_t QueryValue(RegistryKey key, const Char* name, void* data, uint32_t* byteSize) {
  return RegQueryValueExW(reinterpret_cast<HKEY>(key), Wide(name), nullptr, nullptr,
                          static_cast<BYTE*>(data), Dword(byteSize));
}

int32_t CloseKey(RegistryKey key) { return RegCloseKey(reinterpret_cast<HKEY>(key)); }

}  // namespace os
