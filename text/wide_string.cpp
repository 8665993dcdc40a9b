/*
 * Each helper walks the string until its zero unit, so arguments must be non-null and terminated.
 */
#include "text/wide_string.h"

namespace text {

size_t StringLength(const os::Char* s) {
  size_t length = 0;
  while (s[length] != 0) ++length;
  return length;
}

bool StringEqual(const os::Char* a, const os::Char* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  // "ab" against "abc" stops at 0 versus 'c': unequal.
  return *a == *b;
}

bool ContainsBlank(const os::Char* s) {
  for (; *s != 0; ++s)
    if (*s == u' ' || *s == u'\t') return true;
  return false;
}

}  // namespace text
