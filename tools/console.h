// What the tools share for talking to people and scripts: text out, Windows'
// own words for an error, and numbers read strictly.
#pragma once

#include <windows.h>

#include <string>

inline std::string Utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size,
                      nullptr, nullptr);
  return bytes;
}

// Writes at once, unbuffered, so a reader sees every line as soon as it is
// written. Returns false when the handle took less than all of it.
inline bool WriteText(HANDLE out, const std::wstring& text) {
  DWORD written = 0;
  DWORD mode = 0;
  // A console shows UTF-16 as it is; bytes would go through its code page.
  if (GetConsoleMode(out, &mode))
    return WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
  std::string bytes = Utf8(text);
  return WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

inline void WriteStandard(DWORD stdHandle, const std::wstring& text) {
  WriteText(GetStdHandle(stdHandle), text);
}

// "The system cannot find the file specified. (error 2)": the number alone
// tells an administrator nothing, the text alone is not searchable.
inline std::wstring WindowsErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) text = L"Windows error";
  return text + L" (error " + std::to_wstring(error) + L")";
}

// A whole decimal number from 0 to max, digits only: no sign, no blank, no
// wrap-around, unlike wcstoul.
inline bool ParseDecimal(const std::wstring& text, unsigned long long max,
                         unsigned long long* value) {
  if (text.empty() || text.size() > 20) return false;
  unsigned long long result = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    unsigned digit = static_cast<unsigned>(c - L'0');
    if (digit > max || result > (max - digit) / 10) return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}
