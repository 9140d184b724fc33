#include "core/text_index.h"

#include <bit>

#include "core/search/digest.h"

namespace tavo {
namespace {

constexpr std::size_t kMinSlots = 1024;
// Entries beyond twice the list's size that make the set be remade without
// its stale ones.
constexpr std::size_t kSlack = 64;

std::uint32_t fingerprint(std::uint64_t hash) {
  const auto f = static_cast<std::uint32_t>(hash ^ (hash >> 32));
  return f == 0 ? 1 : f;  // 0 marks an empty slot
}

// The hash holds_text matches the clip under.
std::uint64_t key_of(const Clip& clip) {
  return search::digest_current(clip) ? clip.digest.text_hash : search::text_hash_of(clip.text);
}

std::size_t first_slot(std::uint32_t fingerprint, std::size_t slots) {
  // Multiplicative spreading: the fingerprint's bits all move the slot.
  return (static_cast<std::uint64_t>(fingerprint) * 0x9E3779B97F4A7C15ULL >> 32) & (slots - 1);
}

}  // namespace

bool TextIndex::may_hold(const std::vector<Clip>& clips, std::uint64_t hash) {
  if (off_) return true;
  if (slots_.empty() || clips.size() > seen_size_ || entries_ > 2 * clips.size() + kSlack) make(clips);
  seen_size_ = clips.size();
  return contains(fingerprint(hash));
}

void TextIndex::note(const std::vector<Clip>& clips, const Clip& clip) {
  if (off_ || slots_.empty()) return;  // not made yet: it will be made from the list
  if (clips.size() > seen_size_ + 1) {
    // Clips came in that the set never saw: make it anew when next asked.
    slots_.clear();
    return;
  }
  add(fingerprint(key_of(clip)));
  seen_size_ = clips.size();
}

void TextIndex::make(const std::vector<Clip>& clips) {
  slots_.assign(std::bit_ceil(2 * clips.size() + kMinSlots), 0);
  entries_ = 0;
  for (const Clip& clip : clips) add(fingerprint(key_of(clip)));
  seen_size_ = clips.size();
}

void TextIndex::add(std::uint32_t f) {
  if (2 * (entries_ + 1) > slots_.size()) {
    std::vector<std::uint32_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    entries_ = 0;
    for (const std::uint32_t g : old) {
      if (g != 0) add(g);
    }
  }
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = first_slot(f, slots_.size());; i = (i + 1) & mask) {
    if (slots_[i] == f) return;
    if (slots_[i] == 0) {
      slots_[i] = f;
      ++entries_;
      return;
    }
  }
}

bool TextIndex::contains(std::uint32_t f) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = first_slot(f, slots_.size());; i = (i + 1) & mask) {
    if (slots_[i] == f) return true;
    if (slots_[i] == 0) return false;
  }
}

}  // namespace tavo
