#include "inspect/product.h"

#include "generated/product.h"
#include "text/format.h"

namespace inspect {
namespace {

// Both keys from one narrow format, the product code kept as UTF-16.
constexpr char kUninstallKeyFormat[] =
    "SOFTWARE\\%sMicrosoft\\Windows\\CurrentVersion\\Uninstall\\%s";
constexpr os::Char kProductCode[] = SETUP_PRODUCT_CODE;
// The longer key, the 64-bit one, with its terminator.
constexpr size_t kUninstallKeyCapacity =
    sizeof("SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") - 1 +
    sizeof(kProductCode) / sizeof(kProductCode[0]);

}  // namespace

bool IsProductRegistered(bool native64) {
  // The list by hand: a StackString::Format of these types would be a
  // function of its own, in every image.
  const text::FormatArg list[] = {native64 ? u"Wow6432Node\\" : u"", kProductCode};
  os::Char keyPath[kUninstallKeyCapacity];
  text::FormatWhole(keyPath, kUninstallKeyCapacity, 0, kUninstallKeyFormat, list, 2);
  // Reading is all the test needs; asking for more would find an installed
  // product absent without administrator rights.
  os::RegistryKey key = nullptr;
  if (os::OpenLocalMachineKey(keyPath, os::kKeyRead, &key) != 0) return false;
  os::CloseKey(key);
  return true;
}

}  // namespace inspect
