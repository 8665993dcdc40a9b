#include "inspect/product.h"

namespace inspect {

bool IsProductRegistered(const os::Char* keyPath) {
  // Reading is all the test needs; asking for more would find an installed
  // product absent without administrator rights.
  os::Key key = nullptr;
  if (os::OpenLocalMachineKey(keyPath, os::kKeyRead, &key) != 0) return false;
  os::CloseKey(key);
  return true;
}

}  // namespace inspect
