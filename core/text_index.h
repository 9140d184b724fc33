#pragma once
// The texts a history may hold, so that a capture or an edit learns in one
// look-up that no clip holds its text, instead of comparing it with every
// clip of the list.
//
// Invariant: for every clip of the list, the hash under which
// `search::holds_text` can match it (its digest's text hash while the
// digest is current, else `search::text_hash_of` of its text) is in the set.
// The set is a superset: a clip leaving the list, by any path, or the list
// being reordered leaves it true, so a look-up that misses is always right
// ("no clip holds this text") and one that hits falls back to the exact scan
// of the list in its order, which finds the same clip as without the set.
// What keeps it true:
//  - the set is made from the list itself on first use, so loading (and a
//    fresh engine) need not know about it;
//  - every path of the history core that appends a clip (append_clip,
//    core/clip_ops.h, which the test fixtures use too) or gives one a new
//    text notes it once the change is made (a text is never changed in
//    place anywhere else);
//  - a list found longer than the set last saw it had clips appended
//    behind its back (a test fixture seeding clips): it is made anew.
// Entries are 32-bit fingerprints of the 64-bit hashes, so two texts may
// share one: that costs a fallback scan, never a result. Stale entries of
// clips gone are dropped when the set is remade, which happens once it
// holds more than twice as many entries as the list has clips (and a few
// more), which spreads the cost of remaking it over the changes before.
//
// Not synchronised: it lives in the Engine, behind the history lock.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/model.h"

namespace tavo {

class TextIndex {
 public:
  // Whether some clip of `clips` may hold a text whose `search::text_hash_of`
  // is `hash`; false means that none does.
  bool may_hold(const std::vector<Clip>& clips, std::uint64_t hash);
  // `clip`, in `clips`, was just appended or given a new text (and its
  // digest made anew); run once the list holds the change.
  void note(const std::vector<Clip>& clips, const Clip& clip);
  // From now on every look-up answers "maybe", so every check reads the list
  // whole: the reference the index is tested against.
  void turn_off() { off_ = true; }

 private:
  void make(const std::vector<Clip>& clips);
  void add(std::uint32_t fingerprint);
  bool contains(std::uint32_t fingerprint) const;

  std::vector<std::uint32_t> slots_;  // open addressing, 0 = empty; none: not made yet
  std::size_t entries_ = 0;
  std::size_t seen_size_ = 0;  // the list's size when the set last saw it
  bool off_ = false;
};

}  // namespace tavo
