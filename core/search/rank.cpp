#include "core/search/rank.h"

#include <algorithm>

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

ScoredMatches::ScoredMatches(Matcher& matcher, const Pattern& pattern, std::span<const Clip* const> clips,
                             std::size_t keep)
    : matcher_(matcher), pattern_(pattern), clips_(clips), keep_(keep) {
  clip_scores_.assign(pattern_.atoms.size(), 0);
  may_occur_.assign(pattern_.atoms.size(), true);
  for (const Atom& atom : pattern_.atoms) {
    max_scores_.push_back(matcher_.max_score(atom) * atom.weight());
    if (!atom.negated()) {
      max_total_ += max_scores_.back();
      check_order_.push_back(max_scores_.size() - 1);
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

// Scores one clip. `floor` is a score the clip must reach on top of what
// the kept entries ask of it; falling short of it only is kTooLow. The
// clip is known to score below `below`; `checked` when it passed the
// in-order test already.
ScoredMatches::Outcome ScoredMatches::score_clip(std::size_t position, std::int64_t floor, std::int64_t below,
                                                 bool checked, std::int64_t* bound, RankedClip* out) {
  const auto& atoms = pattern_.atoms;
  const Clip& clip = *clips_[position];

  // What the clip must score: the threshold, and once `keep` entries are
  // out, enough to beat the worst of them (a tie on score is won by a later
  // last use, then by an earlier place in the list).
  std::int64_t required = pattern_.threshold;
  if (keep_ > 0 && best_.size() >= keep_) {
    const RankedClip& worst = best_.top();
    const bool wins_tie = clip.used_at > worst.clip->used_at ||
                          (clip.used_at == worst.clip->used_at && position < worst.position);
    required = std::max<std::int64_t>(required, worst.score + (wins_tie ? 0 : 1));
  }
  if (max_total_ < required || below <= required) return Outcome::kNoMatch;

  // What the clip's digest allows each atom at most; an atom that cannot
  // match there rules the clip out without a look at its text.
  std::int64_t clip_max = max_total_;
  const bool digested = digest_current(clip);
  if (digested) {
    if ((pattern_.chars_needed & ~clip.digest.chars) != 0) return Outcome::kNoMatch;
    clip_max = 0;
    for (std::size_t k = 0; k < atoms.size(); ++k) {
      const auto most = matcher_.max_score_in(atoms[k], clip.digest);
      if (atoms[k].negated()) {
        may_occur_[k] = most.has_value();
        continue;
      }
      if (!most) return Outcome::kNoMatch;
      clip_scores_[k] = *most * atoms[k].weight();
      clip_max += static_cast<std::int64_t>(clip_scores_[k]);
    }
    if (clip_max < required) return Outcome::kNoMatch;
  }
  const auto& most_of = digested ? clip_scores_ : max_scores_;

  *bound = clip_max;
  const std::int64_t required_before_floor = required;
  const bool raised = floor > required;
  required = std::max(required, floor);
  if (clip_max < required) return checked ? Outcome::kTooLow : Outcome::kBoundTooLow;

  // Where little may be lost, the word beginnings of a longer haystack
  // often show that the bar cannot be reached (reading them costs a miss or
  // two of the cache, so not for a low bar); a long one's stretches may show
  // that an atom fits nowhere.
  const bool by_starts = 4 * (clip_max - required) < clip_max;
  if (digested && clip.digest.haystack_chars > kWordStartsAbove &&
      (by_starts || clip.digest.haystack_chars >= kBlocksFrom)) {
    const ClipDigest& d = clip.digest;
    ensure_detail(clip);
    // Short of the floor only, the clip waits for a lower one.
    const auto fall_short = [&](bool short_anyway) {
      return short_anyway ? Outcome::kNoMatch : checked ? Outcome::kTooLow : Outcome::kBoundTooLow;
    };
    if (by_starts) {
      for (std::size_t k = 0; k < atoms.size(); ++k) {
        if (atoms[k].negated()) continue;
        const auto most = matcher_.max_score_by_word_starts(atoms[k], d);
        if (!most) continue;
        const std::uint64_t score = std::min<std::uint64_t>(clip_scores_[k], std::uint64_t{*most} * atoms[k].weight());
        clip_max -= static_cast<std::int64_t>(clip_scores_[k] - score);
        clip_scores_[k] = score;
      }
      *bound = clip_max;
      if (clip_max < required) return fall_short(clip_max < required_before_floor);
    }
    // An atom that falls short of its bound by little stands within a short
    // stretch of the haystack: the stretches of a long one tell whether any
    // that short holds its characters. (Only for an atom that must score
    // above 0: a worse alignment is reported as 0, however long.)
    const auto shortfall = static_cast<std::uint64_t>(clip_max - required);
    for (std::size_t k = 0; k < atoms.size(); ++k) {
      const Atom& atom = atoms[k];
      if (atom.negated() || required - (clip_max - static_cast<std::int64_t>(clip_scores_[k])) <= 0) continue;
      const std::size_t span = matcher_.span_at_most(atom, shortfall / atom.weight());
      if (!window_may_hold(d, atom.chars_needed(), atom.repeated_needed(), span)) return fall_short(!raised);
    }
  }

  const Haystack h = builder_.build(clip);

  // The cheap in-order test for every atom that must match comes first.
  for (std::size_t i = 0; i < check_order_.size() && !checked; ++i) {
    const Atom& atom = atoms[check_order_[i]];
    matcher_.set_ignore_case(atom.ignore_case());
    matcher_.set_normalize(atom.normalize());
    if (!matcher_.may_match(h, atom)) {
      std::rotate(check_order_.begin(), check_order_.begin() + static_cast<std::ptrdiff_t>(i),
                  check_order_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return Outcome::kNoMatch;
    }
  }

  // Each atom must leave the others enough to reach `required` even at their
  // best; that minimum lets the matcher prune.
  std::int64_t reachable = clip_max;
  std::int64_t total = 0;
  for (std::size_t k = 0; k < atoms.size(); ++k) {
    if (atoms[k].negated()) continue;
    reachable -= most_of[k];
    const std::int64_t need = required - total - reachable;
    matcher_.set_ignore_case(atoms[k].ignore_case());
    matcher_.set_normalize(atoms[k].normalize());
    // An atom typed w times scores w times; each time needs a w-th.
    const std::int64_t w = atoms[k].weight();
    const std::int64_t need_once = need <= 0 ? 0 : (need + w - 1) / w;
    const auto score = matcher_.match(h, atoms[k], static_cast<std::uint32_t>(std::min<std::int64_t>(need_once, UINT32_MAX)), true);
    if (!score) return need > 0 && raised ? Outcome::kTooLow : Outcome::kNoMatch;
    total += w * *score;
  }
  if (total < required) return raised ? Outcome::kTooLow : Outcome::kNoMatch;

  for (std::size_t k = 0; k < atoms.size(); ++k) {
    if (!atoms[k].negated() || (digested && !may_occur_[k])) continue;
    matcher_.set_ignore_case(atoms[k].ignore_case());
    matcher_.set_normalize(atoms[k].normalize());
    if (matcher_.contains(h, atoms[k])) return Outcome::kNoMatch;
  }

  const auto score = static_cast<std::uint32_t>(std::min<std::int64_t>(total, std::numeric_limits<std::uint32_t>::max()));
  *out = RankedClip{score, &clip, position};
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
  std::erase_if(pending_, [&](const Deferred& d) { return d.bound < least; });
}

std::optional<RankedClip> ScoredMatches::next_scored_match() {
  if (!pattern_.has_positive) return std::nullopt;  // negated atoms alone can only exclude
  RankedClip entry;
  for (;;) {
    const std::int64_t floor = floors_[pass_];
    std::size_t position;
    std::int64_t bound = max_total_;
    if (pass_ == 0 && next_ < clips_.size()) {
      position = next_++;
    } else if (pass_ > 0 && next_pending_ < pending_.size()) {
      const Deferred d = pending_[next_pending_++];
      position = d.position;
      bound = d.bound;
      if (bound < floor) {  // below this floor by its digest: on to the next pass unread
        deferred_.push_back(d);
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
    // A clip of a later pass scored below the previous pass's floor; it
    // passed the in-order test unless its digest alone put it off.
    const std::int64_t below = pass_ == 0 ? max_total_ + 1 : floors_[pass_ - 1];
    const bool checked = pass_ > 0 && (position & kUnchecked) == 0;
    position &= ~kUnchecked;
    switch (score_clip(position, floor, below, checked, &bound, &entry)) {
      case Outcome::kMatch: return entry;
      case Outcome::kTooLow: deferred_.push_back({position, bound}); break;
      case Outcome::kBoundTooLow: deferred_.push_back({position | kUnchecked, bound}); break;
      case Outcome::kNoMatch: break;
    }
  }
}

std::vector<RankedClip> rank_matches(Matcher& matcher, std::string_view words, std::span<const Clip* const> clips,
                                     std::size_t keep) {
  std::vector<RankedClip> entries;
  if (words.empty()) {
    entries.reserve(clips.size());
    for (std::size_t i = 0; i < clips.size(); ++i) entries.push_back(RankedClip{0, clips[i], i});
  } else {
    // A very long query may hold atoms longer than every haystack: they are
    // ruled out before they cost anything.
    std::size_t longest = SIZE_MAX;
    if (words.size() > kLongWords) {
      longest = 0;
      for (const Clip* clip : clips) longest = std::max(longest, haystack_chars_at_most(*clip));
    }
    const Pattern pattern = Pattern::parse(words, longest);
    ScoredMatches matches(matcher, pattern, clips, keep);
    while (auto entry = matches.next_scored_match()) entries.push_back(*entry);
  }
  order(entries, keep);
  return entries;
}

}  // namespace tavo::search
