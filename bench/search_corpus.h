/*
 * Builds a repeatable, clipboard-like list of clips for the search benchmarks from one seeded
 * mt19937 that every choice draws on. next_text picks a kind of text by one uniform draw and
 * builds it from fixed word lists, most often from their early entries through zipf; clips wraps
 * each text into a Clip with an id, an optional interned application name, timestamps and a search
 * digest. Every call advances the same generator, so any extra call to next_text or next_app
 * between others changes everything generated after it.
 */
#pragma once
// A deterministic, clipboard-like corpus for the search benchmarks: links,
// shell commands, prose (some of it German or French), code and the odd
// JSON value, 20 to 10,000 characters, most of them short, from a handful
// of applications, newest first.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/compact.h"
#include "core/model.h"
#include "core/search/digest.h"

namespace tavo::bench {

class CorpusGenerator {
 public:
  // With the same seed and the same calls in the same order, one build yields the same corpus each
  // run.
  explicit CorpusGenerator(std::uint32_t seed = 42) : rng_(seed) {}

  std::string next_text() {
    // One draw picks the kind by share: 25% links, 15% commands, 30% prose, 5% foreign prose, 20%
    // code, 5% JSON; a draw of 0.72, for example, gives foreign prose.
    const double kind = uniform();
    std::string t;
    if (kind < 0.25) t = url();
    else if (kind < 0.40) t = command();
    else if (kind < 0.70) t = prose(log_uniform(20, 3000));
    else if (kind < 0.75) t = foreign(log_uniform(20, 1500));
    else if (kind < 0.95) t = code(log_uniform(80, 10000));
    else t = json(log_uniform(30, 2000));
    // Links and commands can be shorter than 20 characters; prose(20) returns at least 20, which
    // keeps every text at 20 or more.
    if (t.size() < 20) t += " " + prose(20);
    // Code and JSON stop only after passing their target, so a 10,000 target can overshoot; the
    // cut keeps the 10,000-byte ceiling.
    return cut(t, 10000);
  }

  const char* next_app() {
    static const char* const kApps[] = {"Safari", "Google Chrome", "Terminal", "iTerm2", "Visual Studio Code",
                                        "Slack", "Mail", "Notes", "Xcode", "Messages", "Firefox", "TextEdit",
                                        "Finder", "Preview", "Zoom"};
    return kApps[pick(std::size(kApps))];
  }

  std::vector<Clip> clips(std::size_t n) {
    std::vector<Clip> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      Clip c;
      // Ids run from 1 in generation order, so the smallest id is the newest clip.
      c.id = static_cast<std::int64_t>(i) + 1;
      c.text = next_text();
      // Loading shares one name between the clips of an application.
      if (uniform() < 0.9) c.source_app = names_.intern(next_app());
      // Each clip is one minute older than the one before: clip 0 at 1,700,000,000,000 ms, clip 2
      // at 1,699,999,880,000.
      c.used_at = 1'700'000'000'000 - static_cast<std::int64_t>(i) * 60'000;  // newest first
      c.created_at = c.used_at;
      // Must run after text and source are set, since the digest is made from the finished clip.
      search::refresh_digest(c);  // as loading and capture do
      out.push_back(std::move(c));
    }
    return out;
  }

 private:
  double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  std::size_t log_uniform(double lo, double hi) {
    // Spreads lengths evenly on a log scale, so short texts dominate: for 20 to 3000, a draw of
    // 0.5 gives about 244 characters, the geometric middle.
    return static_cast<std::size_t>(std::exp(std::log(lo) + uniform() * (std::log(hi) - std::log(lo))));
  }
  // Zipf-like: early entries much more often.
  template <std::size_t N>
  const char* zipf(const char* const (&words)[N]) {
    const double u = uniform();
    // Raising u to 2.5 crowds draws toward index 0: u = 0.5 gives 0.177 of N, index 1 of 10, so
    // half the draws land in the first sixth of the list; min keeps the index below N.
    return words[std::min(N - 1, static_cast<std::size_t>(std::pow(u, 2.5) * N))];
  }

  static std::string cut(std::string s, std::size_t n) {
    if (s.size() <= n) return s;
    std::size_t end = n;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    s.resize(end);
    return s;
  }

  std::string word() {
    static const char* const kWords[] = {
        "the", "of", "and", "to", "a", "in", "is", "that", "for", "it", "with", "as", "was", "on", "be", "at",
        "by", "this", "have", "from", "or", "an", "they", "which", "you", "were", "her", "all", "she", "there",
        "would", "their", "we", "him", "been", "has", "when", "who", "will", "more", "no", "if", "out", "so",
        "said", "what", "up", "its", "about", "into", "than", "them", "can", "only", "other", "new", "some",
        "could", "time", "these", "two", "may", "then", "do", "first", "any", "my", "now", "such", "like", "our",
        "over", "man", "me", "even", "most", "made", "after", "also", "did", "many", "before", "must", "through",
        "back", "years", "where", "much", "your", "way", "well", "down", "should", "because", "each", "just",
        "those", "people", "how", "too", "little", "state", "good", "very", "make", "world", "still", "own",
        "see", "men", "work", "long", "get", "here", "between", "both", "life", "being", "under", "never", "day",
        "same", "another", "know", "while", "last", "might", "us", "great", "old", "year", "off", "come",
        "since", "against", "go", "came", "right", "used", "take", "three", "meeting", "project", "release",
        "customer", "invoice", "schedule", "review", "deadline", "budget", "report", "design", "feedback",
        "tomorrow", "morning", "afternoon", "weekend", "question", "answer", "problem", "solution", "server",
        "database", "password", "account", "address", "delivery", "contract", "agenda", "minutes", "notes",
        "docker", "kubernetes", "terraform", "postgres", "migration", "deployment", "latency", "throughput"};
    return zipf(kWords);
  }

  std::string prose(std::size_t chars) {
    std::string s;
    bool start = true;
    while (s.size() < chars) {
      std::string w = word();
      // Upper-cases only the first byte, which is enough for these ASCII words.
      if (start) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
      s += w;
      start = false;
      // After each word: 6% end a sentence, 3% a comma, 0.5% a paragraph break, the rest a space.
      const double u = uniform();
      if (u < 0.06) {
        s += ". ";
        start = true;
      } else if (u < 0.09) {
        s += ", ";
      } else if (u < 0.095) {
        s += ".\n\n";
        start = true;
      } else {
        s += ' ';
      }
    }
    return s;
  }

  std::string foreign(std::size_t chars) {
    static const char* const kWords[] = {"und", "der", "die", "das", "für", "über", "Straße", "Grüße", "morgen",
                                         "Besprechung", "Rechnung", "le", "la", "les", "déjà", "très", "café",
                                         "réunion", "à", "été", "naïve", "façade", "Zürich", "schön", "München"};
    std::string s;
    while (s.size() < chars) s += std::string(zipf(kWords)) + (uniform() < 0.08 ? ". " : " ");
    return s;
  }

  std::string identifier() {
    static const char* const kParts[] = {"value", "config", "user", "item", "list", "data", "index", "count",
                                         "result", "error", "name", "path", "buffer", "request", "response",
                                         "handler", "context", "options", "state", "node", "key", "size",
                                         "parse", "load", "save", "update", "render", "query", "token"};
    std::string id = zipf(kParts);
    // Half the identifiers are one part; the rest join a second part in camelCase or snake_case
    // with equal odds.
    if (uniform() < 0.5) {
      std::string second = zipf(kParts);
      if (uniform() < 0.5) {
        second[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(second[0])));
        id += second;
      } else {
        id += "_" + second;
      }
    }
    return id;
  }

  std::string code(std::size_t chars) {
    std::string s;
    int depth = 0;
    while (s.size() < chars) {
      // Each open block indents the line by four spaces.
      std::string line(static_cast<std::size_t>(depth) * 4, ' ');
      // Cases 0, 1 and 5 open a block, and the default (8) closes one while any is open, otherwise
      // writing an import line.
      switch (pick(9)) {
        case 0: line += "if (" + identifier() + " == nullptr) {"; ++depth; break;
        case 1: line += "for (const auto& " + identifier() + " : " + identifier() + ") {"; ++depth; break;
        case 2: line += "return " + identifier() + "." + identifier() + "();"; break;
        case 3: line += "const auto " + identifier() + " = " + identifier() + "(" + identifier() + ", " + std::to_string(pick(1000)) + ");"; break;
        // A comment line of 20 to 79 characters of prose.
        case 4: line += "// " + prose(20 + pick(60)); break;
        case 5: line += "func " + identifier() + "(" + identifier() + " string) error {"; ++depth; break;
        case 6: line += "def " + identifier() + "(self, " + identifier() + "):"; break;
        case 7: line += identifier() + "." + identifier() + " = \"" + identifier() + "\";"; break;
        default:
          if (depth > 0) {
            --depth;
            // Shrinks the indent already written to the new, shallower depth before the brace.
            line.resize(static_cast<std::size_t>(depth) * 4);
            line += "}";
          } else {
            line += "import " + identifier() + " from './" + identifier() + "';";
          }
      }
      s += line + "\n";
    }
    return s;
  }

  std::string url() {
    static const char* const kHosts[] = {"github.com", "www.google.com", "stackoverflow.com", "docs.rs",
                                         "en.wikipedia.org", "news.ycombinator.com", "www.youtube.com",
                                         "developer.apple.com", "mail.example.com", "jira.example.org"};
    // Nine links in ten use https.
    std::string s = std::string(uniform() < 0.9 ? "https://" : "http://") + zipf(kHosts);
    // One to four path segments.
    for (std::size_t i = 1 + pick(4); i > 0; --i) s += "/" + identifier();
    // Four links in ten carry a query string with two words and a number below 100,000.
    if (uniform() < 0.4) s += "?q=" + word() + "+" + word() + "&id=" + std::to_string(pick(100000));
    return s;
  }

  std::string command() {
    static const char* const kCommands[] = {"git push origin main", "git status", "docker compose up -d",
                                            "kubectl get pods -n production", "npm install --save-dev",
                                            "ssh deploy@10.0.0.12", "brew upgrade", "cargo build --release",
                                            "ls -la ~/Downloads", "grep -rn TODO src/", "make test",
                                            "python3 -m venv .venv", "curl -s https://api.example.com/v1/status"};
    // Half the commands get a chained identifier after &&.
    return std::string(zipf(kCommands)) + (uniform() < 0.5 ? " && " + identifier() : "");
  }

  std::string json(std::size_t chars) {
    std::string s = "{";
    while (s.size() < chars) s += "\"" + identifier() + "\": \"" + word() + "\", ";
    // Pairs are added until the target is passed, so the text exceeds chars by up to one pair plus
    // the closing member.
    return s + "\"end\": true}";
  }

  std::mt19937 rng_;
  // Interns application names so all clips of one application share a single name, as loading
  // does.
  NameTable names_;
};

}  // namespace tavo::bench
