#include "desktop/state/io_error.h"

#include <fmt/format.h>

#include <cstring>

namespace tavo {

IoError IoError::from_errno(int code) {
  char buf[256];
  // GNU strerror_r: returns a pointer that may or may not be `buf`.
  const char* desc = strerror_r(code, buf, sizeof buf);
  return IoError{code, fmt::format("{} (os error {})", desc, code)};
}

}  // namespace tavo
