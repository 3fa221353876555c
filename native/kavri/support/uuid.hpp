// Random version-4 UUIDs from the process-wide random source.
#pragma once

#include <string>

namespace kavri::support {

enum class UuidForm : unsigned char {
  hyphenated,  // 8-4-4-4-12, 36 characters
  simple,      // 32 hexadecimal digits
};

// A fresh random UUID of version 4 (variant bits 10), lower-case. When the random source fails the process
// stops with "could not retrieve random bytes for uuid: " and the system's error: callers have no sensible
// way on without an id.
std::string new_uuid_v4(UuidForm form = UuidForm::hyphenated);

}  // namespace kavri::support
