// Whether the product is already installed: its uninstall registration,
// a key named after the product code, can be opened.
#pragma once

#include "os/os.h"

namespace inspect {

// True when the product's uninstall key under HKEY_LOCAL_MACHINE opens for
// reading, as a 32-bit process names it on the native architecture: under
// "SOFTWARE\Wow6432Node\" when native64, else under "SOFTWARE\". Every
// failure (absent, refused, anything else) is false. Reads no value, sends
// no message.
bool IsProductRegistered(bool native64);

}  // namespace inspect
