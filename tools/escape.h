// Text of a debuggee or of a command line, made safe to print on one line.
#pragma once

#include <cwchar>
#include <string>

enum class Escaping {
  // For people: line ends, tabs, quotation marks and other control characters
  // escaped so trailing blanks and missing line ends show, but backslashes
  // left alone so that paths stay readable.
  kReadable,
  // A JSON string: backslashes escaped too, controls as \uXXXX.
  kJson,
};

// The text in double quotes, escaped as asked.
inline std::wstring QuoteText(const std::wstring& text, Escaping escaping) {
  std::wstring out = L"\"";
  for (wchar_t c : text) {
    if (c == L'\\' && escaping == Escaping::kJson) {
      out += L"\\\\";
    } else if (c == L'"') {
      out += L"\\\"";
    } else if (c == L'\n') {
      out += L"\\n";
    } else if (c == L'\r') {
      out += L"\\r";
    } else if (c == L'\t') {
      out += L"\\t";
    } else if (c < 0x20) {
      wchar_t escape[8];
      swprintf(escape, 8, escaping == Escaping::kJson ? L"\\u%04x" : L"\\x%02X",
               static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + L"\"";
}
