/*
 * Prints the compact optionals for test output, showing absence as "(none)", and interns shared
 * names.
 */
#include "core/compact.h"

#include <ostream>

namespace tavo {

void PrintTo(const OptionalInt64& v, std::ostream* out) {
  if (v) {
    *out << *v;
  } else {
    *out << "(none)";
  }
}

void PrintTo(const SharedName& v, std::ostream* out) {
  if (v) {
    *out << '"' << *v << '"';
  } else {
    *out << "(none)";
  }
}

SharedName NameTable::intern(std::string_view name) {
  if (auto it = names_.find(name); it != names_.end()) return *it;
  // A full table is dropped wholesale before the new name goes in.
  if (names_.size() >= kMaxNames) names_.clear();
  return *names_.insert(SharedName(name)).first;
}

}  // namespace tavo
