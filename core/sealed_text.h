#pragma once
// Opening sealed texts straight into std::string. Loading opens every text
// of the history at start-up, so this path avoids the intermediate byte
// buffer of open_sealed and checks UTF-8 with a fast path for ASCII runs.
// Same format and rules as open_sealed (core/vault.h); stateless and
// thread-safe.

#include <optional>
#include <string>
#include <string_view>

#include "core/vault.h"

namespace tavo {

// The plaintext of `sealed` when it opens under `keys` as `kind` and is
// valid UTF-8; nothing otherwise.
std::optional<std::string> open_sealed_text(const VaultKeys& keys, FieldKind kind, ByteView sealed);

// Strict UTF-8 check (no overlong forms, no surrogates, nothing above
// U+10FFFF), the same answer as text::is_valid_utf8, faster on ASCII.
bool is_utf8(std::string_view s);

}  // namespace tavo
