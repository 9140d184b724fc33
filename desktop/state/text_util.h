#pragma once
// Small text helpers of the application layer. Pure and thread-safe.

#include <string_view>

namespace tavo {

// The part of `text` before its first quotation mark, apostrophe or
// backquote, with trailing white space removed; leading white space stays.
// Messages often quote user values; cutting there keeps them out of logs.
// The result is always a prefix of `text`.
std::string_view before_quote(std::string_view text);

}  // namespace tavo
