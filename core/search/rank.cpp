#include "core/search/rank.h"

#include <algorithm>
#include <bit>

#include "core/search/digest.h"
#include "core/search/utf8_fast.h"

namespace tavo::search {
namespace {

bool better(const RankedClip& a, const RankedClip& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.clip->used_at != b.clip->used_at) return a.clip->used_at > b.clip->used_at;
  return a.position < b.position;
}

// Sorts by score, then latest use, then list order (the order a stable sort
// would keep), fully or only as far as the first `keep` entries.
void order(std::vector<RankedClip>& entries, std::size_t keep) {
  if (keep < entries.size()) {
    std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(keep), entries.end(), better);
    entries.resize(keep);
  } else {
    std::sort(entries.begin(), entries.end(), better);
  }
}

// How many clips ahead the first pass fetches.
constexpr std::size_t kFetchAhead = 24;

// Needles longer than this are not placed on the stretches: the cost grows
// with the needle's length times the number of stretches.
constexpr std::size_t kLongestPlacedNeedle = 64;
// Stretch positions are counted in 32 bits.
constexpr std::size_t kMostPlaced = std::size_t{1} << 30;

// Whether words may be placed on these stretches at all.
bool placeable(const Stretches& s) { return s.count > 0 && s.count <= kMostPlaced; }

// A stretch is taken as a bag of characters: the needle characters placed
// in one stretch may stand there in any order, and a character the stretch
// holds twice or more may be used any number of times there, one it holds
// once only once. Every actual occurrence of the needle in order places each
// character in the stretch it stands in, which this allows: so where no
// placement is allowed there is no occurrence.

// Whether the stretches may hold the needle's characters in order at all:
// each stretch in turn takes as many of the next needle characters as it
// may (taking more never leaves less for the stretches after it). Cheaper
// than counting the fewest below, and often enough.
bool in_order_on_stretches(const Stretches& s, const Atom& atom) {
  const std::size_t n = atom.needle().size();
  std::size_t j = 0;
  std::uint64_t next = std::uint64_t{1} << atom.char_bit_at(0);
  for (std::size_t b = 0; b < s.count; ++b) {
    const std::uint64_t chars = s.chars[b];
    if ((chars & next) == 0) continue;
    std::uint64_t used = 0;
    while ((chars & next) != 0 && ((used & next) == 0 || (s.repeated[b] & next) != 0)) {
      used |= next;
      if (++j == n) return true;
      next = std::uint64_t{1} << atom.char_bit_at(j);
    }
  }
  return false;
}

// The digest bits of the characters a needle holds three times or more.
std::uint64_t thrice_needed(const Atom& atom) {
  std::uint64_t once = 0, twice = 0, thrice = 0;
  for (std::size_t j = 0; j < atom.needle().size(); ++j) {
    const std::uint64_t bit = std::uint64_t{1} << atom.char_bit_at(j);
    thrice |= twice & bit;
    twice |= once & bit;
    once |= bit;
  }
  return thrice;
}

// Whether one stretch or two neighbouring ones may hold every character
// of the needle (in any order) as often as the needle does: one the needle
// holds twice needs it in both or twice in one, one it holds three times
// or more needs it twice in one (which may stand for any number). Where
// none may, every occurrence touches three stretches or more.
bool pair_may_hold(const Stretches& s, const Atom& atom, std::uint64_t thrice) {
  const std::uint64_t chars = atom.chars_needed();
  const std::uint64_t repeated = atom.repeated_needed();
  for (std::size_t b = 0; b < s.count; ++b) {
    const std::uint64_t next = b + 1 < s.count ? s.chars[b + 1] : 0;
    if ((chars & ~(s.chars[b] | next)) != 0) continue;  // the common case: nothing to count
    const std::uint64_t many = s.repeated[b] | (b + 1 < s.count ? s.repeated[b + 1] : 0);
    const std::uint64_t twice = many | (s.chars[b] & next);
    if ((repeated & ~twice) == 0 && (thrice & ~many) == 0) return true;
  }
  return false;
}

// The fewest consecutive stretches that may hold the needle's characters
// in order, or no more than 2 when that is 2 or fewer (a span that short
// costs nothing the bounds do not count already); 0 when none may. Every
// occurrence touches at least that many.
//
// Stretch by stretch, `latest[j]` is the latest first stretch of a
// placement of needle characters 0..j that ends in a stretch before this
// one; a placement of 0..i ending in this stretch puts some last run j..i
// of the needle here, after a placement of 0..j-1 that ends before it.
std::size_t fewest_stretches_in_order(const Stretches& s, const Atom& atom) {
  const std::size_t n = atom.needle().size();
  // The needle positions of each digest bit, and per position its bit.
  std::uint64_t positions[64];
  std::uint64_t bit_at[kLongestPlacedNeedle];
  std::int32_t latest[kLongestPlacedNeedle];
  for (std::size_t j = 0; j < n; ++j) positions[atom.char_bit_at(j)] = 0;
  for (std::size_t j = 0; j < n; ++j) {
    positions[atom.char_bit_at(j)] |= std::uint64_t{1} << j;
    bit_at[j] = std::uint64_t{1} << atom.char_bit_at(j);
    latest[j] = -1;
  }
  const std::uint64_t needed = atom.chars_needed();
  std::size_t fewest = 0;
  for (std::size_t b = 0; b < s.count; ++b) {
    const std::uint64_t present = s.chars[b] & needed;
    if (present == 0) continue;  // nothing placed here
    std::uint64_t here = 0;  // needle positions this stretch may hold
    for (std::uint64_t m = present; m != 0; m &= m - 1) here |= positions[std::countr_zero(m)];
    const std::uint64_t* twice = s.repeated + b;  // read only where a character comes again
    const auto sb = static_cast<std::int32_t>(b);
    // Last positions from the highest down, so that each reads `latest`
    // as it stood before this stretch.
    for (std::uint64_t m = here; m != 0;) {
      const int i = 63 - std::countl_zero(m);
      m &= ~(std::uint64_t{1} << i);
      std::int32_t best = -1;
      std::uint64_t used = 0;
      for (int j = i; j >= 0 && ((here >> j) & 1) != 0; --j) {
        if ((used & bit_at[j]) != 0 && (*twice & bit_at[j]) == 0) break;
        used |= bit_at[j];
        best = std::max(best, j == 0 ? sb : latest[j - 1]);
      }
      latest[i] = std::max(latest[i], best);
      if (static_cast<std::size_t>(i) == n - 1 && best >= 0) {
        const auto blocks = static_cast<std::size_t>(sb - best + 1);
        if (fewest == 0 || blocks < fewest) fewest = blocks;
        if (fewest <= 2) return fewest;
      }
    }
  }
  return fewest;
}

}  // namespace

std::string_view secret_keywords(std::uint8_t kind) {
  switch (static_cast<SecretKind>(kind)) {
    case SecretKind::Concealed: return "secret password passwort concealed";
    case SecretKind::StripeKey: return "secret key stripe api";
    case SecretKind::AwsAccessKey: return "secret key aws amazon api";
    case SecretKind::GithubToken: return "secret token github api";
    case SecretKind::OpenAiKey: return "secret key openai api";
    case SecretKind::AnthropicKey: return "secret key anthropic claude api";
    case SecretKind::SlackToken: return "secret token slack api";
    case SecretKind::Jwt: return "secret token jwt";
    case SecretKind::PrivateKey: return "secret key private ssh";
    case SecretKind::CreditCard: return "secret card kreditkarte";
    case SecretKind::Iban: return "secret iban bank konto";
  }
  return kind == kNoSecret ? "" : "secret";  // an unknown kind is still only found as a secret
}

std::size_t haystack_chars_at_most(const Clip& clip) {
  if (digest_current(clip)) return clip.digest.haystack_chars;
  std::size_t head = 0;
  if (clip.secret != kNoSecret) {
    head = secret_keywords(clip.secret).size();
  } else if (clip.image) {
    head = std::string_view("image picture bild").size();
  } else if (!clip.files.empty()) {
    head = std::string_view("file datei").size();
    for (const std::string& path : clip.files) head += 1 + path.size();
  } else {
    head = std::min(clip.text.size(), kHaystackChars);  // no more characters than bytes
  }
  return head + (clip.source_app ? 1 + clip.source_app->size() : 0);
}

Haystack HaystackBuilder::build(const Clip& clip) {
  Haystack h;
  if (clip.secret != kNoSecret) {
    h.head = secret_keywords(clip.secret);
  } else if (clip.image) {
    h.head = "image picture bild";
  } else if (!clip.files.empty()) {
    body_.assign("file datei");
    for (const std::string& path : clip.files) body_.append(" ").append(path);
    h.head = body_;
  } else {
    h.head = std::string_view(clip.text).substr(0, fast_prefix_bytes(clip.text, kHaystackChars));
  }
  if (clip.source_app) {
    tail_.assign(" ").append(*clip.source_app);
    h.tail = tail_;
  }
  return h;
}

bool ScoredMatches::Worse::operator()(const RankedClip& a, const RankedClip& b) const { return better(a, b); }

ScoredMatches::ScoredMatches(Matcher& matcher, const Pattern& pattern, ClipSet clips, std::size_t keep)
    : matcher_(matcher), pattern_(pattern), clips_(clips), keep_(keep) {
  clip_scores_.assign(pattern_.atoms.size(), 0);
  for (const Atom& atom : pattern_.atoms) {
    max_scores_.push_back(matcher_.max_score(atom) * atom.weight());
    thrice_.push_back(thrice_needed(atom));
    if (!atom.negated()) {
      max_total_ += max_scores_.back();
      check_order_.push_back(max_scores_.size() - 1);
      align_order_.push_back(max_scores_.size() - 1);
    }
  }
  // With many clips and few rows wanted, clips with the highest possible
  // score often fill the rows: finding them first is cheap (the matcher
  // then looks at word starts only) and makes the others skippable. When
  // they are too few, lower floors follow before the threshold alone.
  if (keep_ > 0 && keep_ < clips_.size() && max_total_ > pattern_.threshold) {
    // The floors fall slowly at first: where few clips reach the top, a
    // wide first step would have every clip aligned with little to prune.
    const std::int64_t span = max_total_ - pattern_.threshold;
    floors_.push_back(max_total_);
    for (const std::int64_t part : {8, 4, 2}) {
      const std::int64_t f = max_total_ - span / part;
      if (f < floors_.back()) floors_.push_back(f);
    }
  }
  floors_.push_back(0);
}

void ScoredMatches::keep_bounds(Known& c) {
  const std::size_t m = pattern_.atoms.size();
  if (c.slot == kNoSlot) {
    if (atom_bounds_.size() / m + 1 >= kNoSlot) return;  // the rest are worked out again
    c.slot = static_cast<std::uint32_t>(atom_bounds_.size() / m);
    atom_bounds_.resize(atom_bounds_.size() + m);
  }
  std::copy(clip_scores_.begin(), clip_scores_.end(), atom_bounds_.begin() + static_cast<std::ptrdiff_t>(c.slot * m));
}

// Scores one clip, or learns enough to put it off or rule it out.
ScoredMatches::Outcome ScoredMatches::score_clip(Known& c, std::int64_t floor, std::int64_t next_floor,
                                                 RankedClip* out) {
  const auto& atoms = pattern_.atoms;
  const Clip& clip = clips_[c.position];

  // What the clip must score: the threshold, and once `keep` entries are
  // out, enough to beat the worst of them (a tie on score is won by a later
  // last use, then by an earlier place in the list).
  std::int64_t required = pattern_.threshold;
  if (keep_ > 0 && best_.size() >= keep_) {
    const RankedClip& worst = best_.top();
    const bool wins_tie = clip.used_at > worst.clip->used_at ||
                          (clip.used_at == worst.clip->used_at && c.position < worst.position);
    required = std::max<std::int64_t>(required, worst.score + (wins_tie ? 0 : 1));
  }
  if (max_total_ < required || c.bound < required) return Outcome::kNoMatch;
  const std::int64_t required_before_floor = required;
  required = std::max(required, floor);
  // Short of this pass's floor only, the clip waits for a lower one.
  const auto fall_short = [&] {
    if (c.bound < required_before_floor) return Outcome::kNoMatch;
    if (c.tight || c.placed || c.checked) keep_bounds(c);
    return Outcome::kTooLow;
  };
  const auto sum_bounds = [&] {
    std::int64_t sum = 0;
    for (const std::int64_t b : clip_scores_) sum += b;
    return sum;
  };

  // What the clip's digest allows each atom at most; an atom that cannot
  // match there rules the clip out without a look at its text.
  const bool digested = digest_current(clip);
  if (c.slot != kNoSlot) {
    const auto from = atom_bounds_.begin() + static_cast<std::ptrdiff_t>(c.slot * atoms.size());
    std::copy(from, from + static_cast<std::ptrdiff_t>(atoms.size()), clip_scores_.begin());
  } else if (digested) {
    if ((pattern_.chars_needed & ~clip.digest.chars) != 0) return Outcome::kNoMatch;
    for (std::size_t k = 0; k < atoms.size(); ++k) {
      clip_scores_[k] = 0;
      if (atoms[k].negated()) continue;
      const auto most = matcher_.max_score_in(atoms[k], clip.digest);
      if (!most) return Outcome::kNoMatch;
      clip_scores_[k] = static_cast<std::int64_t>(*most * atoms[k].weight());
    }
  } else {
    for (std::size_t k = 0; k < atoms.size(); ++k) {
      clip_scores_[k] = atoms[k].negated() ? 0 : static_cast<std::int64_t>(max_scores_[k]);
    }
  }
  c.bound = std::min(c.bound, sum_bounds());
  if (c.bound < required) return fall_short();

  // A longer haystack's digest keeps more, worked out once per clip: how
  // its words begin and, for a long one, which characters each stretch
  // holds. Both bound an atom more tightly.
  const ClipDigest& d = clip.digest;
  const bool detailed = digested && d.haystack_chars > kWordStartsAbove;
  if (detailed && !c.tight) {
    ensure_detail(clip);
    for (std::size_t k = 0; k < atoms.size(); ++k) {
      if (atoms[k].negated()) continue;
      if (const auto most = matcher_.max_score_by_word_starts(atoms[k], d)) {
        clip_scores_[k] = std::min(clip_scores_[k], atoms[k].weight() * static_cast<std::int64_t>(*most));
      }
    }
    c.tight = true;
    c.bound = std::min(c.bound, sum_bounds());
    // Short of this pass's floor only, the clip is placed at once all the
    // same when the next pass will likely look at it again: now its digest
    // is at hand. That is when no rows are settled after the first pass
    // (whose floor, the highest score, leaves rows to fill when few clips
    // reach it) and the next floor is no higher than the clip's bound or
    // the next pass is the last. Otherwise it may never be looked at again.
    const bool settled = keep_ > 0 && best_.size() >= keep_;
    const bool again = pass_ > 0 && !settled && (c.bound >= next_floor || pass_ + 2 >= floors_.size());
    if (c.bound < required && (c.bound < required_before_floor || !again)) return fall_short();
  }
  if (detailed && !c.placed) {
    // A fuzzy match spread wide pays for its gaps: the digest's and the
    // word beginnings' bounds charge a gap as one skipped character, so an
    // occurrence whose first and last characters are S apart (S counted
    // inclusive) skips at least S - n characters in its n - 1 gaps, at
    // least S - 2n + 1 more than those bounds charge, a point each. The
    // stretches tell the fewest B that any occurrence in order touches,
    // and B stretches touched (B >= 2) mean S >= (B - 2) * kBlockChars + 2,
    // as all but the first and the last are whole. A score below 0 is
    // reported as 0, so the bound stops there; an atom whose characters
    // must stand side by side has S = n, and one whose characters do not
    // stand in order at all cannot match. (This uses the bounds as they
    // stand: those of the stretches and of alignments come later.)
    // The atoms go in the order of the in-order test below, whose last
    // rejecting atom likely rejects here too.
    const Stretches stretches = stretches_of(d);
    for (std::size_t i = 0; i < check_order_.size() && placeable(stretches); ++i) {
      const std::size_t k = check_order_[i];
      const Atom& atom = atoms[k];
      const std::size_t n = atom.needle().size();
      if (n > kLongestPlacedNeedle) continue;
      if (!in_order_on_stretches(stretches, atom)) {
        std::rotate(check_order_.begin(), check_order_.begin() + static_cast<std::ptrdiff_t>(i),
                    check_order_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return Outcome::kNoMatch;
      }
      if (pair_may_hold(stretches, atom, thrice_[k])) continue;  // its span may be as short as the needle
      if (atom.contiguous()) {
        if (n <= kBlockChars + 1) return Outcome::kNoMatch;  // n characters touch at most two stretches
        continue;
      }
      // At least three stretches: often enough to rule the clip out; the
      // exact count only where it is not.
      const auto reduced = [&](std::size_t blocks) {
        const std::size_t span = std::max(n, (blocks - 2) * kBlockChars + 2);
        const auto extra = static_cast<std::int64_t>(span) - static_cast<std::int64_t>(2 * n - 1);
        return extra > 0 ? std::max<std::int64_t>(0, clip_scores_[k] - atom.weight() * extra) : clip_scores_[k];
      };
      const std::int64_t at_three = reduced(3);
      if (sum_bounds() - clip_scores_[k] + at_three >= required_before_floor) {
        clip_scores_[k] = reduced(std::max<std::size_t>(3, fewest_stretches_in_order(stretches, atom)));
      } else {
        clip_scores_[k] = at_three;
      }
    }
    c.placed = true;
    c.bound = std::min(c.bound, sum_bounds());
    if (c.bound < required) return fall_short();
  }

  const Haystack h = builder_.build(clip);
  std::int64_t total = c.bound;
  if (!c.exact) {
    // The cheap in-order test for every atom that must match comes first,
    // unless the stretches placed it: that test rarely fails after them,
    // and an alignment finds out as well.
    const bool placed = c.placed && placeable(stretches_of(d));
    for (std::size_t i = 0; i < check_order_.size() && !c.checked; ++i) {
      const Atom& atom = atoms[check_order_[i]];
      if (placed && atom.needle().size() <= kLongestPlacedNeedle) continue;
      matcher_.set_ignore_case(atom.ignore_case());
      matcher_.set_normalize(atom.normalize());
      if (!matcher_.may_match(h, atom)) {
        std::rotate(check_order_.begin(), check_order_.begin() + static_cast<std::ptrdiff_t>(i),
                    check_order_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return Outcome::kNoMatch;
      }
    }
    c.checked = true;
    // The stretches cost about as much as a glance at a short text: worth
    // it where the bar leaves much room below the bound, as then the
    // alignment prunes little and reads the long text at length.
    // The atom that failed an alignment last goes first, and the clip is
    // put off as soon as the bounds fall short.
    if (detailed && !c.stretched && d.haystack_chars >= kBlocksFrom && 4 * (c.bound - required) >= c.bound) {
      for (const std::size_t k : align_order_) {
        const auto most = matcher_.max_score_by_stretches(atoms[k], d);
        if (!most || atoms[k].weight() * static_cast<std::int64_t>(*most) >= clip_scores_[k]) continue;
        clip_scores_[k] = atoms[k].weight() * static_cast<std::int64_t>(*most);
        c.bound = std::min(c.bound, sum_bounds());
        if (c.bound < required) return fall_short();
      }
      c.stretched = true;
    }

    // The exact scores, as far as they reach `target`: each atom must leave
    // the others enough to reach it even at their best, a minimum that lets
    // the matcher prune. Past the first pass (whose floor is the highest
    // score, which prunes best), a clip short of this pass's floor is
    // scored down to the next one's, so that pass need not align it again.
    const std::int64_t target =
        pass_ == 0 ? required : std::max(required_before_floor, std::min(required, next_floor));
    std::int64_t reachable = sum_bounds();
    total = 0;
    for (std::size_t i = 0; i < align_order_.size(); ++i) {
      const std::size_t k = align_order_[i];
      reachable -= clip_scores_[k];
      const std::int64_t need = target - total - reachable;
      matcher_.set_ignore_case(atoms[k].ignore_case());
      matcher_.set_normalize(atoms[k].normalize());
      // An atom typed w times scores w times; each time needs a w-th.
      const std::int64_t w = atoms[k].weight();
      const std::int64_t need_once = need <= 0 ? 0 : (need + w - 1) / w;
      const auto score = matcher_.match(h, atoms[k], static_cast<std::uint32_t>(std::min<std::int64_t>(need_once, UINT32_MAX)), true);
      if (!score) {
        if (need_once == 0) return Outcome::kNoMatch;  // no match at all
        // Below its minimum, the atom is bounded by it; the atom that fails
        // is tried first on the next clip, as it likely fails there too.
        clip_scores_[k] = w * (need_once - 1);
        c.bound = std::min(c.bound, total + clip_scores_[k] + reachable);
        std::rotate(align_order_.begin(), align_order_.begin() + static_cast<std::ptrdiff_t>(i),
                    align_order_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return fall_short();
      }
      clip_scores_[k] = w * *score;
      total += w * *score;
    }
    c.bound = total;
    c.exact = true;
    if (total < required) return fall_short();
  }

  for (std::size_t k = 0; k < atoms.size(); ++k) {
    if (!atoms[k].negated()) continue;
    matcher_.set_ignore_case(atoms[k].ignore_case());
    matcher_.set_normalize(atoms[k].normalize());
    if (digested && !matcher_.max_score_in(atoms[k], d)) continue;  // cannot occur there
    if (matcher_.contains(h, atoms[k])) return Outcome::kNoMatch;
  }

  const auto score = static_cast<std::uint32_t>(std::min<std::int64_t>(total, std::numeric_limits<std::uint32_t>::max()));
  *out = RankedClip{score, &clip, c.position};
  if (keep_ > 0 && keep_ != std::numeric_limits<std::size_t>::max()) {
    best_.push(*out);
    if (best_.size() > keep_) best_.pop();
  }
  return Outcome::kMatch;
}

// Drops the clips whose bound is below the entries kept: they cannot join
// them.
void ScoredMatches::drop_hopeless_pending() {
  std::int64_t least = pattern_.threshold;
  if (keep_ > 0 && best_.size() >= keep_) least = std::max<std::int64_t>(least, best_.top().score);
  std::erase_if(pending_, [&](const Known& k) { return k.bound < least; });
}

std::optional<RankedClip> ScoredMatches::next_scored_match() {
  if (!pattern_.has_positive) return std::nullopt;  // negated atoms alone can only exclude
  RankedClip entry;
  for (;;) {
    const std::int64_t floor = floors_[pass_];
    Known clip;
    if (pass_ == 0 && next_ < clips_.size()) {
      // The first pass glances at every clip's digest and shape, most of
      // them only that: the clips some places ahead are fetched meanwhile.
      if (next_ + kFetchAhead < clips_.size()) {
        const Clip& ahead = clips_[next_ + kFetchAhead];
        __builtin_prefetch(&ahead.digest);
        __builtin_prefetch(&ahead.files);
      }
      clip.position = static_cast<std::uint32_t>(next_++);
      clip.bound = max_total_;
    } else if (pass_ > 0 && next_pending_ < pending_.size()) {
      clip = pending_[next_pending_++];
      if (clip.bound < floor) {  // below this floor as far as is known: on to the next pass unread
        deferred_.push_back(clip);
        continue;
      }
    } else {
      if (pass_ + 1 >= floors_.size()) return std::nullopt;
      ++pass_;
      pending_ = std::move(deferred_);
      deferred_.clear();
      next_pending_ = 0;
      drop_hopeless_pending();
      // When every clip left fits among the kept entries anyway, lower
      // floors would only repeat work.
      if (best_.size() + pending_.size() <= keep_) pass_ = floors_.size() - 1;
      continue;
    }
    const std::int64_t next_floor = pass_ + 1 < floors_.size() ? floors_[pass_ + 1] : 0;
    switch (score_clip(clip, floor, next_floor, &entry)) {
      case Outcome::kMatch: return entry;
      case Outcome::kTooLow: deferred_.push_back(clip); break;
      case Outcome::kNoMatch: break;
    }
  }
}

std::vector<RankedClip> rank_matches(Matcher& matcher, std::string_view words, ClipSet clips, std::size_t keep) {
  std::vector<RankedClip> entries;
  if (words.empty()) {
    // Only the first `keep` by latest use are wanted: a heap of that many,
    // its worst on top, sees every clip, rather than a list of them all.
    const std::size_t n = clips.size();
    entries.reserve(std::min(n, keep));
    for (std::size_t i = 0; i < n; ++i) {
      const RankedClip entry{0, &clips[i], i};
      if (entries.size() < keep) {
        entries.push_back(entry);
        std::push_heap(entries.begin(), entries.end(), better);
      } else if (keep > 0 && better(entry, entries.front())) {
        std::pop_heap(entries.begin(), entries.end(), better);
        entries.back() = entry;
        std::push_heap(entries.begin(), entries.end(), better);
      }
    }
  } else {
    // A very long query may hold atoms longer than every haystack: they are
    // ruled out before they cost anything.
    std::size_t longest = SIZE_MAX;
    if (words.size() > kLongWords) {
      longest = 0;
      for (std::size_t i = 0; i < clips.size(); ++i) longest = std::max(longest, haystack_chars_at_most(clips[i]));
    }
    const Pattern pattern = Pattern::parse(words, longest);
    ScoredMatches matches(matcher, pattern, clips, keep);
    while (auto entry = matches.next_scored_match()) entries.push_back(*entry);
  }
  order(entries, keep);
  return entries;
}

}  // namespace tavo::search
