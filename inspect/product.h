// Whether the product is already installed: its uninstall registration,
// a key named after the product code, can be opened.
#pragma once

#include "os/os.h"

namespace inspect {

// The uninstall key as a 32-bit process names it on each native architecture.
extern const os::Char kUninstallKey64[];
extern const os::Char kUninstallKey32[];

// True when keyPath under HKEY_LOCAL_MACHINE opens for reading; every failure
// (absent, refused, anything else) is false. Reads no value, sends no message.
bool IsProductRegistered(const os::Char* keyPath);

}  // namespace inspect
