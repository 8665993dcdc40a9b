// Whether the product is already installed: its uninstall registration,
// a key named after the product code, can be opened.
#pragma once

#include "os/os.h"

namespace inspect {

// The uninstall key as a 32-bit process names it on each native architecture.
constexpr os::Char kUninstallKey64[] =
    u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    u"{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58}";
constexpr os::Char kUninstallKey32[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    u"{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58}";

// True when keyPath under HKEY_LOCAL_MACHINE opens for reading; every failure
// (absent, refused, anything else) is false. Reads no value, sends no message.
bool IsProductRegistered(const os::Char* keyPath);

}  // namespace inspect
