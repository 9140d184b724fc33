#pragma once
// The fuzzy matcher of the search. The engine makes one at loading and every
// search reuses it with its working memory.

namespace tavo::search {

struct MatcherConfig {};

class Matcher {
 public:
  explicit Matcher(MatcherConfig config = {}) : config_(config) {}
  const MatcherConfig& config() const { return config_; }

 private:
  MatcherConfig config_;
};

}  // namespace tavo::search
