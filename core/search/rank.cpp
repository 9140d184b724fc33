#include "core/search/rank.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavo::search {
namespace {

bool is_lead_byte(char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }

// Byte length of the first `n` characters; sixteen bytes at a time, since
// long clips are cut on every search.
std::size_t prefix_bytes(std::string_view s, std::size_t n) {
  if (s.size() <= n) return s.size();  // fewer bytes than n means fewer characters
  std::size_t i = 0;
  std::size_t chars = 0;
#if defined(__SSE2__)
  const __m128i continuation_max = _mm_set1_epi8(-65);  // 0x80..0xBF are -128..-65
  while (i + 16 <= s.size()) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const auto leads = static_cast<std::size_t>(
        __builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, continuation_max)))));
    if (chars + leads > n) break;
    chars += leads;
    i += 16;
  }
#endif
  for (; i < s.size(); ++i) {
    if (is_lead_byte(s[i])) {
      if (chars == n) return i;
      ++chars;
    }
  }
  return s.size();
}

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
    h.head = std::string_view(clip.text).substr(0, prefix_bytes(clip.text, kHaystackChars));
  }
  if (clip.source_app) {
    tail_.assign(" ").append(*clip.source_app);
    h.tail = tail_;
  }
  return h;
}

ScoredMatches::ScoredMatches(Matcher& matcher, const Pattern& pattern, std::span<const Clip* const> clips,
                             std::size_t keep)
    : matcher_(matcher), pattern_(pattern), clips_(clips), keep_(keep) {
  for (const Atom& atom : pattern_.atoms) max_scores_.push_back(matcher_.max_score(atom));
}

std::optional<RankedClip> ScoredMatches::next_scored_match() {
  if (!pattern_.has_positive) return std::nullopt;  // negated atoms alone can only exclude
  const auto& atoms = pattern_.atoms;
  while (next_ < clips_.size()) {
    const std::size_t position = next_++;
    const Clip& clip = *clips_[position];
    const Haystack h = builder_.build(clip);

    // The cheap in-order test for every atom that must match comes first.
    bool possible = true;
    std::int64_t reachable = 0;
    for (std::size_t k = 0; k < atoms.size() && possible; ++k) {
      if (atoms[k].negated()) continue;
      matcher_.set_ignore_case(atoms[k].ignore_case());
      matcher_.set_normalize(atoms[k].normalize());
      possible = matcher_.may_match(h, atoms[k]);
      reachable += max_scores_[k];
    }
    if (!possible) continue;

    // What the clip must score: the threshold, and once `keep` clips are
    // out, the lowest of the best `keep` scores.
    std::int64_t required = pattern_.threshold;
    if (best_.size() >= keep_) required = std::max<std::int64_t>(required, best_.top());
    if (reachable < required) continue;

    std::int64_t total = 0;
    for (std::size_t k = 0; k < atoms.size() && possible; ++k) {
      if (atoms[k].negated()) continue;
      reachable -= max_scores_[k];
      const std::int64_t need = required - total - reachable;
      matcher_.set_ignore_case(atoms[k].ignore_case());
      matcher_.set_normalize(atoms[k].normalize());
      const auto score = matcher_.match(h, atoms[k], static_cast<std::uint32_t>(std::max<std::int64_t>(need, 0)));
      if (!score) possible = false;
      else total += *score;
    }
    if (!possible || total < required) continue;

    for (std::size_t k = 0; k < atoms.size() && possible; ++k) {
      if (!atoms[k].negated()) continue;
      matcher_.set_ignore_case(atoms[k].ignore_case());
      matcher_.set_normalize(atoms[k].normalize());
      if (matcher_.contains(h, atoms[k])) possible = false;
    }
    if (!possible) continue;

    const auto score = static_cast<std::uint32_t>(std::min<std::int64_t>(total, std::numeric_limits<std::uint32_t>::max()));
    if (keep_ > 0 && keep_ != std::numeric_limits<std::size_t>::max()) {
      best_.push(score);
      if (best_.size() > keep_) best_.pop();
    }
    return RankedClip{score, &clip, position};
  }
  return std::nullopt;
}

std::vector<RankedClip> rank_matches(Matcher& matcher, std::string_view words, std::span<const Clip* const> clips,
                                     std::size_t keep) {
  std::vector<RankedClip> entries;
  if (words.empty()) {
    entries.reserve(clips.size());
    for (std::size_t i = 0; i < clips.size(); ++i) entries.push_back(RankedClip{0, clips[i], i});
  } else {
    const Pattern pattern = Pattern::parse(words);
    ScoredMatches matches(matcher, pattern, clips, keep);
    while (auto entry = matches.next_scored_match()) entries.push_back(*entry);
  }
  order(entries, keep);
  return entries;
}

}  // namespace tavo::search
