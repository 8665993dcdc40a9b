// A buffer with guard units on both sides, to catch a write past the size a
// callee was given even where no sanitizer watches.
#pragma once

#include <cstddef>
#include <vector>

template <typename T>
class GuardedBuffer {
 public:
  static constexpr size_t kGuardUnits = 16;
  static constexpr T kGuard = static_cast<T>(0xFDFD);

  explicit GuardedBuffer(size_t size, T fill = T())
      : storage_(size + 2 * kGuardUnits, kGuard), size_(size) {
    for (size_t i = 0; i < size; ++i) data()[i] = fill;
  }

  T* data() { return storage_.data() + kGuardUnits; }
  const T* data() const { return storage_.data() + kGuardUnits; }
  size_t size() const { return size_; }

  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuardUnits; ++i)
      if (storage_[i] != kGuard || storage_[kGuardUnits + size_ + i] != kGuard) return false;
    return true;
  }

 private:
  std::vector<T> storage_;
  size_t size_;
};
