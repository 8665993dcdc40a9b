#include "inspect/product.h"

#include "generated/product.h"

namespace inspect {

const os::Char kUninstallKey64[] =
    u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" SETUP_PRODUCT_CODE;
const os::Char kUninstallKey32[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" SETUP_PRODUCT_CODE;

bool IsProductRegistered(const os::Char* keyPath) {
  // Reading is all the test needs; asking for more would find an installed
  // product absent without administrator rights.
  os::RegistryKey key = nullptr;
  if (os::OpenLocalMachineKey(keyPath, os::kKeyRead, &key) != 0) return false;
  os::CloseKey(key);
  return true;
}

}  // namespace inspect
