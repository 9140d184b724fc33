#pragma once
// The error value of file and system calls: the system's error number and
// the text that reaches messages and logs, written as the system's
// description followed by " (os error N)". A failure without an error
// number (a write that accepts no byte) carries code 0 and its own text.
// Plain value; safe to copy between threads.

#include <string>

namespace tavo {

struct IoError {
  int code = 0;         // errno, or 0 when the failure has none
  std::string message;  // e.g. "No such file or directory (os error 2)"

  static IoError from_errno(int code);
  bool operator==(const IoError&) const = default;
};

}  // namespace tavo
