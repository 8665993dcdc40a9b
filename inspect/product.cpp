#include "inspect/product.h"

namespace inspect {

const os::Char kUninstallKey64[] =
    u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    u"{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58}";
const os::Char kUninstallKey32[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    u"{5E0D7B94-21C6-4F3A-9D82-6A17C40E3B58}";

bool IsProductRegistered(const os::Char* keyPath) {
  // Reading is all the test needs; asking for more would find an installed
  // product absent without administrator rights.
  os::RegistryKey key = nullptr;
  if (os::OpenLocalMachineKey(keyPath, os::kKeyRead, &key) != 0) return false;
  os::CloseKey(key);
  return true;
}

}  // namespace inspect
