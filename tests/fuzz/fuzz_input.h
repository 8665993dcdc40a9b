// Turns a fuzzer's bytes into the values a target needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return offset_ >= size_; }

  uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }

  uint16_t Unit() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }

  uint32_t Number() { return Unit() | (static_cast<uint32_t>(Unit()) << 16); }

  // Up to maxLength UTF-16 units, never 0 (the strings are zero-terminated).
  // The length comes first, as two bytes.
  std::u16string String(size_t maxLength) {
    size_t length = Unit() % (maxLength + 1);
    std::u16string s;
    while (s.size() < length && !empty()) {
      char16_t c = Unit();
      s.push_back(c == 0 ? u'0' : c);
    }
    return s;
  }

  // Everything that is left, as units.
  std::u16string Rest() {
    std::u16string s;
    while (!empty()) {
      char16_t c = Unit();
      s.push_back(c == 0 ? u'0' : c);
    }
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

// On stderr, unbuffered: what stdout holds is lost in the trap.
#define FUZZ_CHECK(condition)                                                             \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      __builtin_trap();                                                                   \
    }                                                                                     \
  } while (0)
