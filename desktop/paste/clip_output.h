#pragma once
// Taking clips out of the history onto the general pasteboard: one clip in
// the form it was captured (a picture as PNG and TIFF, a list of files, or a
// text with its formatted alternatives), or the texts of several clips
// joined into one plain text. Each also does the history's use bookkeeping
// (usage counters, delete-after-one-paste, last-used time) and records the
// write as the program's own, so the pasteboard watcher never captures it.
// put_clip also tells the paste guard which text is now on the pasteboard.
//
// Thread safety: any thread. The history lock is held from the look-up to
// the verdict and released before the pasteboard is touched; the
// last-capture lock is taken afterwards, alone.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/guard/verdict.h"
#include "core/usage.h"
#include "desktop/state/app_state.h"
#include "desktop/platform/platform.h"

namespace tavo {

// Writes clip `id`. `formatted` also writes its stored HTML and RTF. The
// answer on failure is the error text the commands answer ("clip {} not
// found", "the picture is missing", "the files are gone", …); nothing is
// then written or counted.
std::expected<void, std::string> put_clip(AppState& state, const Platform& platform, std::int64_t id,
                                          const UseContext& use, bool formatted);

// Writes the texts of `ids` joined by the combine separator, as plain text.
std::expected<void, std::string> put_combined(AppState& state, const Platform& platform,
                                              std::span<const std::int64_t> ids, const UseContext& use);

// The PNG and, when the codec renders one, a TIFF of it. The change count of
// the clear is stored as the program's own write before any data goes.
std::int64_t put_image(AppState& state, Pasteboard& pasteboard, ImageCodec* codec, ByteView png);

// One file-URL item per path, in order, in one write; the clear's count is
// stored as the program's own write at once.
std::int64_t put_files(AppState& state, Pasteboard& pasteboard, std::span<const std::string> paths);

// The absolute "file://" address of `path`, percent-encoded as a file URL.
std::string file_url_of(std::string_view path);

// Per path: true for a path that is not local (never looked at), else
// whether its metadata can be read following links.
std::vector<bool> file_exists_flags(std::span<const std::string> paths);

// Replaces the paste guard's record: this clip is on the pasteboard at
// `count` with `verdict`.
void record_own_paste(AppState& state, std::int64_t count, GuardVerdict verdict, std::int64_t id);

}  // namespace tavo
