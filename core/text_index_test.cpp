// The text index only ever spares reading the list: over random histories
// changed by captures, merges, edits and deletions, and by clips leaving or
// moving in the list behind the core's back, every capture and edit ends
// exactly as it does when each check reads every clip whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/capture.h"
#include "core/clip_ops.h"
#include "core/testing/capture_fixture.h"

namespace tavo::testing {
namespace {

class TextIndexCheck : public CaptureTest {};

// The reference: its index answers "maybe" and its digests are wiped before
// every step, so each check compares the texts of the whole list.
using Reference = SecondCaptureEngine;

TEST_F(TextIndexCheck, OutcomesAreThoseOfAFullScan) {
  std::mt19937 rng(2024);
  auto ref = std::make_unique<Reference>();
  ref->SetUp();
  ref->engine().text_index.turn_off();
  Engine& a = engine();
  Engine& b = ref->engine();
  const auto secrets = detected_samples();
  // Equal lengths ("alpha", "gamma"), a prefix, a case variant, non-ASCII.
  const char* const kTexts[] = {"alpha", "beta", "alpha beta", "gamma", "Beta", "alpha beta gamma", "δ", "alpha "};
  std::vector<std::string> seeded;  // texts of clips that joined the list outside capture

  for (int step = 0; step < 4000; ++step) {
    const std::int64_t now = 1'000'000 + step * 7'000;
    const auto some_text = [&]() -> std::string {
      const unsigned r = rng() % 10;
      if (r == 0) return secrets[rng() % secrets.size()].text;
      if (r <= 2) return "fresh " + std::to_string(step);  // never seen: the index must say so
      if (r == 3 && !seeded.empty()) return seeded[rng() % seeded.size()];
      if (r == 4) return "note " + std::to_string(rng() % 30);
      return kTexts[rng() % std::size(kTexts)];
    };
    const auto some_id = [&]() -> std::int64_t {
      return a.clips.empty() ? 12345 : a.clips[rng() % a.clips.size()].id;
    };
    for (Clip& clip : b.clips) clip.digest.stamp = 0;

    const unsigned op = rng() % 100;
    if (op < 60) {  // a copy: text, concealed text, file list, merged or not
      CapturedClip c;
      const unsigned kind = rng() % 20;
      if (kind == 0) {
        c = files_copy({"/f/" + some_text()});
      } else {
        c = text_copy(some_text(), rng() % 2 ? kEditor : kBrowser);
        c.concealed = kind == 1;
      }
      const bool double_copy = rng() % 8 == 0;
      const auto x = add_clip(a, c, now, double_copy);
      const auto y = add_clip(b, std::move(c), now, double_copy);
      ASSERT_EQ(x, y) << "step " << step;
    } else if (op < 75) {  // an edit, which absorbs the clips that hold the new text
      std::vector<std::size_t> texts;
      for (std::size_t i = 0; i < a.clips.size(); ++i) {
        const Clip& clip = a.clips[i];
        if (clip.secret == kNoSecret && !clip.image && clip.files.empty()) texts.push_back(i);
      }
      if (texts.empty()) continue;
      const std::size_t index = texts[rng() % texts.size()];
      const std::string text = some_text();
      const bool mark_used = rng() % 2 == 0;
      const auto x = update_text(a, index, text, ClipFormats{}, now, mark_used);
      const auto y = update_text(b, index, text, ClipFormats{}, now, mark_used);
      ASSERT_EQ(x, y) << "step " << step;
    } else if (op < 78) {
      const std::int64_t id = some_id();
      ASSERT_EQ(delete_clip(a, id), delete_clip(b, id)) << "step " << step;
    } else if (op < 80) {
      const std::int64_t id = some_id();
      ASSERT_EQ(apply_expiry(a, id, ExpiryArg::after_paste(), now), apply_expiry(b, id, ExpiryArg::after_paste(), now));
    } else if (op < 83) {
      const std::int64_t id = some_id();
      ASSERT_EQ(mark_pasted(a, id, now), mark_pasted(b, id, now)) << "step " << step;
    } else if (op < 84) {
      const std::int64_t since = now - static_cast<std::int64_t>(rng() % 50) * 7'000;
      ASSERT_EQ(clear_since(a, since), clear_since(b, since)) << "step " << step;
    } else if (op < 90) {  // clips leave the list directly, as the expiry sweep removes them
      const std::int64_t later = now + static_cast<std::int64_t>(rng() % 400'000);
      const bool one = rng() % 2 == 0;
      const std::int64_t id = some_id();
      const auto goes = [&](const Clip& x) { return one ? x.id == id : !is_alive(x, later); };
      for (Engine* e : {&a, &b}) {
        std::vector<std::int64_t> rows;
        for (const Clip& x : e->clips) {
          if (goes(x) && x.secret == kNoSecret) rows.push_back(x.id);
        }
        ASSERT_TRUE(delete_ids(e->database, rows).has_value());
        std::erase_if(e->clips, goes);
      }
    } else if (op < 93) {  // the list is reordered
      if (a.clips.empty()) continue;
      const auto by = static_cast<std::ptrdiff_t>(rng() % a.clips.size());
      std::rotate(a.clips.begin(), a.clips.begin() + by, a.clips.end());
      std::rotate(b.clips.begin(), b.clips.begin() + by, b.clips.end());
    } else {  // a clip joins the list outside capture, as a test fixture seeds one
      seeded.push_back("seeded " + std::to_string(step));
      store(text_clip(seeded.back(), now));
      ref->store(text_clip(seeded.back(), now));
    }
    ASSERT_EQ(a.clips, b.clips) << "step " << step;
  }
  EXPECT_EQ(row_count(), ref->row_count());
}

// A clip pushed onto the list without append_clip, after the index was
// made, is still found: the index sees the longer list and is made anew.
TEST_F(TextIndexCheck, ClipPushedBehindItsBackIsFound) {
  ASSERT_EQ(capture(text_copy("first"), 1000).kind, CaptureKind::New);
  Clip clip = text_clip("pushed");
  clip.id = 999;
  engine().clips.push_back(std::move(clip));
  const CaptureOutcome outcome = capture(text_copy("pushed"), 2000);
  EXPECT_EQ(outcome.kind, CaptureKind::Refreshed);
  EXPECT_EQ(outcome.clip_id, 999);
}

}  // namespace
}  // namespace tavo::testing
