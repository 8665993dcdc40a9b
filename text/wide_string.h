// Zero-terminated UTF-16 helpers; no C runtime behind them.
#pragma once

#include "os/os.h"

namespace text {

// Code units before the terminator.
size_t StringLength(const os::Char* s);

// Whole-string, case-sensitive comparison, code unit by code unit.
bool StringEqual(const os::Char* a, const os::Char* b);

// True when s holds a blank or a tab.
bool ContainsBlank(const os::Char* s);

}  // namespace text
