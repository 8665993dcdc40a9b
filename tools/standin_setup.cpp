// StandIn: takes the place of a release's setup program on sample media and
// records how it was started, so a test can check what the launcher passed on.
//
// Environment:
//   STANDIN_RECORD             file to write {"commandLine","currentDirectory","pid"} to
//   STANDIN_SLEEP_MS           milliseconds to wait before recording and ending
//   STANDIN_EXIT_CODE          exit code, decimal (default 0)
//   STANDIN_GRANDCHILD_MS      start a grandchild first that lives this long
//   STANDIN_GRANDCHILD_RECORD  file the grandchild writes {"grandchild":true,"pid"} to
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "escape.h"

namespace {

const wchar_t kGrandchildFlag[] = L"--grandchild";

// Empty when the variable is not set.
std::wstring Variable(const wchar_t* name) {
  wchar_t buffer[32768];
  DWORD length = GetEnvironmentVariableW(name, buffer, sizeof(buffer) / sizeof(buffer[0]));
  if (length == 0 || length >= sizeof(buffer) / sizeof(buffer[0])) return std::wstring();
  return std::wstring(buffer, length);
}

DWORD Number(const std::wstring& text, DWORD fallback) {
  if (text.empty()) return fallback;
  wchar_t* end = nullptr;
  unsigned long value = wcstoul(text.c_str(), &end, 10);
  return *end == L'\0' ? static_cast<DWORD>(value) : fallback;
}

std::wstring Json(const std::wstring& text) { return QuoteText(text, Escaping::kJson); }

void Complain(const std::wstring& what, DWORD error) {
  fwprintf(stderr, L"StandIn: %ls: error %lu\n", what.c_str(), error);
}

// Writes the record beside its final name and renames it into place, so a
// reader never sees half a record.
void WriteRecord(const std::wstring& path, const std::wstring& json) {
  std::string bytes;
  int size = WideCharToMultiByte(CP_UTF8, 0, json.data(), static_cast<int>(json.size()), nullptr, 0,
                                 nullptr, nullptr);
  bytes.resize(static_cast<size_t>(size));
  WideCharToMultiByte(CP_UTF8, 0, json.data(), static_cast<int>(json.size()), &bytes[0], size,
                      nullptr, nullptr);
  std::wstring temporary = path + L".tmp";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Complain(L"cannot create " + temporary, GetLastError());
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok || written != bytes.size()) return Complain(L"cannot write " + temporary, error);
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
    Complain(L"cannot rename " + temporary + L" to " + path, GetLastError());
}

// The grandchild outlives its parent; it must not start one of its own, so it
// gets its lifetime on the command line instead of from the environment.
void StartGrandchild(const std::wstring& milliseconds) {
  SetEnvironmentVariableW(L"STANDIN_GRANDCHILD_MS", nullptr);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" " + kGrandchildFlag + L" " +
                             std::to_wstring(Number(milliseconds, 0));
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // Neither inherited handles nor the console: the grandchild must not keep the
  // caller's output pipes open (Wine passes a console child the parent's
  // standard output whatever the handles say; a detached one gets none).
  if (!CreateProcessW(self, &commandLine[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      nullptr, &startup, &process))
    return Complain(L"cannot start the grandchild", GetLastError());
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

int RunGrandchild(const wchar_t* milliseconds) {
  Sleep(Number(milliseconds, 0));
  std::wstring record = Variable(L"STANDIN_GRANDCHILD_RECORD");
  if (!record.empty())
    WriteRecord(record,
                L"{\"grandchild\":true,\"pid\":" + std::to_wstring(GetCurrentProcessId()) + L"}\n");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && wcscmp(argv[1], kGrandchildFlag) == 0)
    return RunGrandchild(argc >= 3 ? argv[2] : L"0");

  std::wstring grandchild = Variable(L"STANDIN_GRANDCHILD_MS");
  if (!grandchild.empty()) StartGrandchild(grandchild);

  Sleep(Number(Variable(L"STANDIN_SLEEP_MS"), 0));

  std::wstring record = Variable(L"STANDIN_RECORD");
  if (!record.empty()) {
    wchar_t directory[MAX_PATH * 4];
    DWORD length = GetCurrentDirectoryW(sizeof(directory) / sizeof(directory[0]), directory);
    if (length >= sizeof(directory) / sizeof(directory[0])) length = 0;
    WriteRecord(record, L"{\"commandLine\":" + Json(GetCommandLineW()) + L",\"currentDirectory\":" +
                            Json(std::wstring(directory, length)) + L",\"pid\":" +
                            std::to_wstring(GetCurrentProcessId()) + L"}\n");
  }
  return static_cast<int>(Number(Variable(L"STANDIN_EXIT_CODE"), 0));
}
