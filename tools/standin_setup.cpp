// StandIn: takes the place of a release's setup program on sample media and
// records how it was started, so a test can check what the launcher passed on.
// kUsage below lists its settings; docs/developing.md has them too.
#include <windows.h>

#include <cwchar>
#include <string>

#include "console.h"
#include "escape.h"

namespace {

// The stand-in's own outcomes, in the trace viewer's block: they fit the low
// byte Wine hands to Linux. STANDIN_EXIT_CODE can still name one of them.
constexpr DWORD kSettingError = 120;
constexpr DWORD kRecordError = 121;
constexpr DWORD kStartError = 122;

constexpr unsigned long long kMaxDword = 0xFFFFFFFFull;
constexpr unsigned long long kMaxMilliseconds = 24ull * 3600 * 1000;

const wchar_t kGrandchildFlag[] = L"--grandchild";
const wchar_t kCallerFlag[] = L"--start-inheriting";
const wchar_t kHelpFlag[] = L"--help";
const char kThroughHandle[] = "written through the inherited handle";

const wchar_t kUsage[] =
    L"usage: StandIn.exe [ARGUMENTS]                        plays a setup program\n"
    L"       StandIn.exe --start-inheriting \"COMMAND_LINE\"  plays the launcher's caller\n"
    L"       StandIn.exe --help                             (only with STANDIN_RECORD unset)\n"
    L"As a setup program it takes any arguments, and just before it ends writes to\n"
    L"STANDIN_RECORD how it was started: {\"commandLine\",\"currentDirectory\",\n"
    L"\"modulePath\",\"startupFlags\",\"showWindow\",\"priorityClass\",\"environment\",\n"
    L"\"inheritedHandle\",\"readFile\",\"pid\"}.\n"
    L"Settings (environment variables, all optional):\n"
    L"  STANDIN_RECORD             the file for that record (none when unset)\n"
    L"  STANDIN_EXIT_CODE          its exit code, 0 to 4294967295 (default 0)\n"
    L"  STANDIN_SLEEP_MS           milliseconds to wait before recording, 0 to 86400000\n"
    L"  STANDIN_SLEEP_UNTIL        a file whose appearance ends that wait early\n"
    L"  STANDIN_GRANDCHILD_MS      first start a grandchild that outlives it and ends this\n"
    L"                             many milliseconds later, 0 to 86400000\n"
    L"  STANDIN_GRANDCHILD_RECORD  the file the grandchild writes its record to:\n"
    L"                             {\"grandchild\":true,\"pid\"}\n"
    L"  STANDIN_INHERITED_HANDLE   a handle value, decimal, that the caller made inheritable:\n"
    L"                             \"inheritedHandle\" says whether writing to it worked here\n"
    L"  STANDIN_READ_FILE          a file it reads just before recording, opened as a setup\n"
    L"                             program opens its response file (reading, others may read):\n"
    L"                             \"readFile\" is {\"content\"} (its bytes as Latin-1) or\n"
    L"                             {\"error\"} (the Windows error), null when unset\n"
    L"As the caller it starts COMMAND_LINE with handle inheritance on and the write end\n"
    L"of an inheritable pipe in STANDIN_INHERITED_HANDLE, waits for it, writes\n"
    L"{\"exitCode\",\"throughHandle\"} to STANDIN_CALLER_RECORD and ends with its exit code.\n"
    L"Exit code: as set (or the program's), otherwise the stand-in's own:\n"
    L"  120 a setting or argument is malformed (nothing was done)\n"
    L"  121 a record cannot be written\n"
    L"  122 the grandchild or COMMAND_LINE cannot be started\n";

// Empty when the variable is not set.
std::wstring Variable(const wchar_t* name) {
  wchar_t buffer[32768];
  DWORD length = GetEnvironmentVariableW(name, buffer, sizeof(buffer) / sizeof(buffer[0]));
  if (length == 0 || length >= sizeof(buffer) / sizeof(buffer[0])) return std::wstring();
  return std::wstring(buffer, length);
}

std::wstring Json(const std::wstring& text) { return QuoteText(text, Escaping::kJson); }

std::wstring Quote(const std::wstring& text) { return QuoteText(text, Escaping::kReadable); }

void Complain(const std::wstring& message) {
  WriteStandard(STD_ERROR_HANDLE, L"StandIn: " + message + L"\n");
}

void Complain(const std::wstring& what, DWORD error) {
  Complain(what + L": " + WindowsErrorText(error));
}

DWORD Malformed(const std::wstring& message) {
  Complain(message + L" (StandIn.exe --help lists the settings)");
  return kSettingError;
}

// What the stand-in does, read before it does anything: a typing mistake in
// a setting must not turn into a default that a test then takes as passed on.
struct Settings {
  DWORD exitCode = 0;
  DWORD sleepMilliseconds = 0;
  bool grandchild = false;
  DWORD grandchildMilliseconds = 0;
  bool inheritedHandleSet = false;
  DWORD inheritedHandle = 0;
};

// Returns what is wrong with the variable, or nothing; *set says whether it is.
std::wstring ReadNumber(const wchar_t* name, unsigned long long max, bool* set, DWORD* value) {
  const std::wstring text = Variable(name);
  *set = !text.empty();
  unsigned long long number = 0;
  if (!*set) return std::wstring();
  if (!ParseDecimal(text, max, &number))
    return std::wstring(name) + L" is " + Quote(text) + L": not a whole number from 0 to " +
           std::to_wstring(max);
  *value = static_cast<DWORD>(number);
  return std::wstring();
}

std::wstring ReadSettings(Settings* settings) {
  bool set = false;
  std::wstring mistake = ReadNumber(L"STANDIN_EXIT_CODE", kMaxDword, &set, &settings->exitCode);
  if (mistake.empty())
    mistake = ReadNumber(L"STANDIN_SLEEP_MS", kMaxMilliseconds, &set, &settings->sleepMilliseconds);
  if (mistake.empty())
    mistake = ReadNumber(L"STANDIN_GRANDCHILD_MS", kMaxMilliseconds, &settings->grandchild,
                         &settings->grandchildMilliseconds);
  if (mistake.empty())
    mistake = ReadNumber(L"STANDIN_INHERITED_HANDLE", kMaxDword, &settings->inheritedHandleSet,
                         &settings->inheritedHandle);
  return mistake;
}

// Waits milliseconds, or less once the file until (when named) exists: a
// test that holds the setup program running ends it as soon as it is done.
void SleepUntil(DWORD milliseconds, const std::wstring& until) {
  if (until.empty()) {
    Sleep(milliseconds);
    return;
  }
  // GetTickCount, which XP has: the difference is right across its wrap.
  const DWORD start = GetTickCount();
  while (GetFileAttributesW(until.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD waited = GetTickCount() - start;
    if (waited >= milliseconds) return;
    Sleep(milliseconds - waited < 50 ? milliseconds - waited : 50);
  }
}

// Writes the record beside its final name and renames it into place, so a
// reader never sees half a record. Returns false, having said why, when the
// record could not be written.
bool WriteRecord(const std::wstring& path, const std::wstring& json) {
  std::string bytes = Utf8(json);
  std::wstring temporary = path + L".tmp";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    size_t cut = path.find_last_of(L"\\/");
    if (error == ERROR_PATH_NOT_FOUND && cut != std::wstring::npos)
      Complain(L"cannot write the record " + Quote(path) + L": the folder " +
               Quote(path.substr(0, cut)) + L" does not exist");
    else
      Complain(L"cannot write the record " + Quote(path), error);
    return false;
  }
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok || written != bytes.size()) {
    DeleteFileW(temporary.c_str());
    Complain(L"cannot write the record " + Quote(path), error);
    return false;
  }
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = GetLastError();
    DeleteFileW(temporary.c_str());
    Complain(L"cannot put the record in place as " + Quote(path), error);
    return false;
  }
  return true;
}

// The grandchild outlives its parent; it must not start one of its own, so it
// gets its lifetime on the command line instead of from the environment.
bool StartGrandchild(DWORD milliseconds) {
  SetEnvironmentVariableW(L"STANDIN_GRANDCHILD_MS", nullptr);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine =
      L"\"" + std::wstring(self) + L"\" " + kGrandchildFlag + L" " + std::to_wstring(milliseconds);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // Neither inherited handles nor the console: the grandchild must not keep the
  // caller's output pipes open (Wine passes a console child the parent's
  // standard output whatever the handles say; a detached one gets none).
  if (!CreateProcessW(self, &commandLine[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      nullptr, &startup, &process)) {
    Complain(L"cannot start the grandchild", GetLastError());
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

int RunGrandchild(const wchar_t* milliseconds) {
  unsigned long long wait = 0;
  if (!ParseDecimal(milliseconds, kMaxMilliseconds, &wait))
    return static_cast<int>(Malformed(std::wstring(kGrandchildFlag) + L" " + Quote(milliseconds) +
                                      L": not a whole number from 0 to " +
                                      std::to_wstring(kMaxMilliseconds)));
  Sleep(static_cast<DWORD>(wait));
  std::wstring record = Variable(L"STANDIN_GRANDCHILD_RECORD");
  if (!record.empty() && !WriteRecord(record, L"{\"grandchild\":true,\"pid\":" +
                                                  std::to_wstring(GetCurrentProcessId()) + L"}\n"))
    return static_cast<int>(kRecordError);
  return 0;
}

// Whether the handle the caller named is one this process really has: a
// value that was not inherited is invalid here, or another object.
std::wstring TryInheritedHandle(const Settings& settings) {
  if (!settings.inheritedHandleSet) return L"null";
  HANDLE handle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(settings.inheritedHandle));
  DWORD written = 0;
  BOOL ok = WriteFile(handle, kThroughHandle, sizeof(kThroughHandle) - 1, &written, nullptr);
  return ok && written == sizeof(kThroughHandle) - 1 ? L"true" : L"false";
}

// A response file read as a setup program reads it: for reading, letting
// others read it too, which a launcher that holds the file open allows.
std::wstring ReadFileJson() {
  const std::wstring path = Variable(L"STANDIN_READ_FILE");
  if (path.empty()) return L"null";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return L"{\"error\":" + std::to_wstring(GetLastError()) + L"}";
  std::wstring content;
  char chunk[4096];
  DWORD read = 0;
  DWORD error = 0;
  for (;;) {
    if (!ReadFile(file, chunk, sizeof(chunk), &read, nullptr)) {
      error = GetLastError();
      break;
    }
    if (read == 0) break;
    for (DWORD i = 0; i < read; ++i)
      content += static_cast<wchar_t>(static_cast<unsigned char>(chunk[i]));
  }
  CloseHandle(file);
  if (error != 0) return L"{\"error\":" + std::to_wstring(error) + L"}";
  return L"{\"content\":" + Json(content) + L"}";
}

std::wstring EnvironmentJson() {
  std::wstring out = L"{";
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    // "=C:"-style entries hold the per-drive current directories.
    const wchar_t* equals = wcschr(entry + 1, L'=');
    if (equals == nullptr) continue;
    if (out.size() > 1) out += L",";
    out += Json(std::wstring(entry, equals)) + L":" + Json(equals + 1);
  }
  FreeEnvironmentStringsW(block);
  return out + L"}";
}

std::wstring RecordJson(const Settings& settings) {
  wchar_t directory[MAX_PATH * 4];
  DWORD length = GetCurrentDirectoryW(sizeof(directory) / sizeof(directory[0]), directory);
  if (length >= sizeof(directory) / sizeof(directory[0])) length = 0;
  wchar_t module[MAX_PATH * 4];
  DWORD moduleLength = GetModuleFileNameW(nullptr, module, sizeof(module) / sizeof(module[0]));
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  GetStartupInfoW(&startup);
  return L"{\"commandLine\":" + Json(GetCommandLineW()) + L",\"currentDirectory\":" +
         Json(std::wstring(directory, length)) + L",\"modulePath\":" +
         Json(std::wstring(module, moduleLength)) + L",\"startupFlags\":" +
         std::to_wstring(startup.dwFlags) + L",\"showWindow\":" +
         std::to_wstring(startup.wShowWindow) + L",\"priorityClass\":" +
         std::to_wstring(GetPriorityClass(GetCurrentProcess())) + L",\"environment\":" +
         EnvironmentJson() + L",\"inheritedHandle\":" + TryInheritedHandle(settings) +
         L",\"readFile\":" + ReadFileJson() + L",\"pid\":" +
         std::to_wstring(GetCurrentProcessId()) + L"}\n";
}

// The launcher's caller, as a deployment tool may be: it hands its child an
// inheritable handle and learns whether the setup program could use it.
int RunCaller(const wchar_t* commandLineText) {
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
    Complain(L"cannot create a pipe to hand on", GetLastError());
    return static_cast<int>(kStartError);
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  SetEnvironmentVariableW(L"STANDIN_INHERITED_HANDLE",
                          std::to_wstring(reinterpret_cast<ULONG_PTR>(writeEnd)).c_str());
  std::wstring commandLine = commandLineText;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    Complain(L"cannot start " + Quote(commandLineText), GetLastError());
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    return static_cast<int>(kStartError);
  }
  CloseHandle(writeEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Everything that was written is in the pipe by now; never block on it, as
  // a grandchild could still hold the write end.
  std::string through;
  DWORD available = 0;
  if (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available != 0) {
    through.resize(available);
    DWORD read = 0;
    ReadFile(readEnd, &through[0], available, &read, nullptr);
    through.resize(read);
  }
  CloseHandle(readEnd);
  std::wstring record = Variable(L"STANDIN_CALLER_RECORD");
  if (!record.empty() &&
      !WriteRecord(record, L"{\"exitCode\":" + std::to_wstring(exitCode) + L",\"throughHandle\":" +
                               Json(std::wstring(through.begin(), through.end())) + L"}\n"))
    return static_cast<int>(kRecordError);
  return static_cast<int>(exitCode);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && wcscmp(argv[1], kGrandchildFlag) == 0)
    return RunGrandchild(argc >= 3 ? argv[2] : L"0");
  if (argc >= 2 && wcscmp(argv[1], kCallerFlag) == 0) {
    if (argc != 3)
      return static_cast<int>(
          Malformed(std::wstring(kCallerFlag) + L" takes one argument, the command line"));
    return RunCaller(argv[2]);
  }
  // A setup program gets whatever argument text the launcher hands on,
  // "--help" included: only a stand-in that is not asked to record helps.
  std::wstring record = Variable(L"STANDIN_RECORD");
  if (argc == 2 && wcscmp(argv[1], kHelpFlag) == 0 && record.empty()) {
    WriteStandard(STD_OUTPUT_HANDLE, kUsage);
    return 0;
  }

  Settings settings;
  std::wstring mistake = ReadSettings(&settings);
  if (!mistake.empty()) return static_cast<int>(Malformed(mistake));

  bool started = !settings.grandchild || StartGrandchild(settings.grandchildMilliseconds);
  SleepUntil(settings.sleepMilliseconds, Variable(L"STANDIN_SLEEP_UNTIL"));
  if (!record.empty() && !WriteRecord(record, RecordJson(settings)))
    return static_cast<int>(kRecordError);
  return static_cast<int>(started ? settings.exitCode : kStartError);
}
