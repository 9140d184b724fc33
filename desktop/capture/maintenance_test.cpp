/*
 * Tests Maintenance against the state fixture. It covers sweep_history's choice of expired and
 * aged clips, the clearing of the pasteboard after an expired text clip, the rule that a stored
 * clip's row goes first, the sixty-tick cycle of pruning and the usage task, and run_maintenance
 * on a thread driven by a manual clock. Each test steps the Maintenance built in SetUp, or one
 * built with a replaced pasteboard. It then checks the clips in memory, the rows, the files, the
 * pasteboard and the emitted events.
 */
#include "desktop/capture/maintenance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "desktop/capture/testing/state_fixture.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kDay = 86'400'000;

// Events are recorded under a mutex because, in the thread test, emit runs on the maintenance
// thread while the test thread reads the events.
class MaintenanceTest : public test_support::StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    // Built after the fixture's SetUp, so the Maintenance shares the fixture's state and platform.
    maintenance_.emplace(app());
  }

  MaintenanceApp app() {
    return MaintenanceApp{
        .state = state_,
        .platform = standin_.platform,
        .emit =
            [this](std::string_view event, const nlohmann::ordered_json& payload) {
              std::lock_guard lock(events_mutex_);
              // The payload is kept as its JSON dump, so a null payload shows as "null".
              events_.emplace_back(event, payload.dump());
            },
        .send_weekly_usage = [this] { ++usage_runs_; },
    };
  }

  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }

  void set_retention(std::int64_t days) { engine()->settings.retention_days = days; }

  std::int64_t collection() {
    auto e = engine();
    return testing::insert_collection(e->database.connection, keys_, "Work", "blue", 0);
  }

  static Clip expiring(std::string text, std::int64_t at) {
    Clip c = text_clip(std::move(text));
    c.expires_at = at;
    return c;
  }

  MemoryPasteboard& pasteboard() { return *standin_.pasteboard; }

  std::optional<Maintenance> maintenance_;
  std::mutex events_mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::atomic<int> usage_runs_{0};
};

TEST_F(MaintenanceTest, SweepRemovesExpiredAndAgedClipsButNeverPinnedOrFiledOnes) {
  const std::int64_t now = kNow + 1000;  // the first tick runs a second after the start
  // Mirrors sweep_history's cutoff of now minus retention_days days, for a retention of 90 days.
  const std::int64_t cutoff = now - 90 * kDay;
  const std::int64_t folder = collection();
  struct Case {
    std::string name;
    Clip clip;
    bool stays;
  };
  Clip pinned = expiring("pinned", now - 1);
  pinned.pinned = true;
  pinned.used_at = 0;
  Clip filed = expiring("filed", now - 1);
  filed.collection_id = folder;
  filed.used_at = 0;
  // Boundaries: expires_at equal to now counts as expired, and used_at equal to the cutoff is not
  // aged, because the comparison is strictly less than.
  std::vector<Case> cases{
      {"expires exactly now", expiring("a", now), false},
      {"expired before", expiring("b", now - 5000), false},
      {"expires a millisecond later", expiring("c", now + 1), true},
      {"used exactly at the cutoff", text_clip("d", cutoff), true},
      {"used a millisecond before the cutoff", text_clip("e", cutoff - 1), false},
      {"pinned, expired and old", pinned, true},
      {"filed, expired and old", filed, true},
  };
  std::vector<std::int64_t> ids;
  for (const Case& c : cases) ids.push_back(store(c.clip));
  // A memory-only secret expiring now has no row, so it leaves memory without touching the row
  // count.
  const std::int64_t secret = keep(expiring("sk-secret", now), SecretKind::OpenAiKey);

  clock().advance(1000);
  maintenance_->step();

  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(in_memory(ids[i]), cases[i].stays) << cases[i].name;
  EXPECT_FALSE(in_memory(secret));
  // Seven rows were stored and three clips removed ("a", "b" and "e"), which leaves four.
  EXPECT_EQ(row_count(), 4) << "rows go with their clips";
  EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{{"tavo://changed", "null"}}));

  maintenance_->step();
  EXPECT_EQ(events().size(), 1u) << "nothing removed, nothing announced";
}

TEST_F(MaintenanceTest, RetentionOfZeroNegativeOrHugeKeepsClipsForEver) {
  // Zero and negative days turn aging off. The huge value relies on the saturating arithmetic of
  // the cutoff, so even used_at 0 does not fall below it.
  for (const std::int64_t days : {std::int64_t{0}, std::int64_t{-5}, std::int64_t{1} << 62}) {
    set_retention(days);
    const std::int64_t id = store(text_clip("ancient " + std::to_string(days), 0));
    maintenance_->step();
    EXPECT_TRUE(in_memory(id)) << days;
  }
  EXPECT_TRUE(events().empty());
}

TEST_F(MaintenanceTest, ExpiredConcealedTextIsClearedFromThePasteboardWhileStillThere) {
  // One millisecond short of expires_at the text stays. At expires_at the clip is swept, and the
  // pasteboard, still holding its text, is cleared.
  keep(expiring("hunter2", kNow + 20'000), SecretKind::Concealed);
  pasteboard().copy_text_from_other_app("hunter2");

  clock().advance(19'999);
  maintenance_->step();
  EXPECT_EQ(pasteboard().string_for_type(kPasteboardString), "hunter2");

  clock().advance(1);
  maintenance_->step();
  EXPECT_FALSE(pasteboard().string_for_type(kPasteboardString).has_value());
  EXPECT_EQ(state().own_write_count.load(), pasteboard().current_change_count())
      << "the watcher takes the cleared pasteboard for the program's own write";
  EXPECT_EQ(events().size(), 1u);
}

// The pasteboard holds other text, so the search in clear_expired_text misses. The pasteboard
// keeps its change count, and own_write_count keeps its initial value.
TEST_F(MaintenanceTest, PasteboardTheUserChangedIsLeftAlone) {
  keep(expiring("hunter2", kNow), SecretKind::Concealed);
  pasteboard().copy_text_from_other_app("something new");
  const std::int64_t count = pasteboard().current_change_count();

  maintenance_->step();

  EXPECT_EQ(pasteboard().string_for_type(kPasteboardString), "something new");
  EXPECT_EQ(pasteboard().current_change_count(), count);
  EXPECT_EQ(state().own_write_count.load(), -1);
  EXPECT_EQ(events().size(), 1u) << "the clip went all the same";
}

// Another application copies right after the program read the pasteboard.
class CopyAfterRead final : public Pasteboard {
 public:
  explicit CopyAfterRead(std::shared_ptr<MemoryPasteboard> inner) : inner_(std::move(inner)) {}
  std::int64_t change_count() override { return inner_->change_count(); }
  std::optional<std::vector<std::string>> types() override { return inner_->types(); }
  // Returns the text read before the other copy, so the comparison matches while the change count
  // has already moved on. This exercises the second change_count check.
  std::optional<std::string> string_for_type(std::string_view type) override {
    auto text = inner_->string_for_type(type);
    inner_->copy_text_from_other_app("copied meanwhile");
    return text;
  }
  std::optional<Bytes> data_for_type(std::string_view type) override { return inner_->data_for_type(type); }
  std::vector<std::optional<std::string>> item_strings(std::string_view type) override {
    return inner_->item_strings(type);
  }
  std::int64_t clear() override { return inner_->clear(); }
  bool set_string(std::string_view type, std::string_view text) override { return inner_->set_string(type, text); }
  bool set_data(std::string_view type, ByteView data) override { return inner_->set_data(type, data); }
  bool write_items(const std::vector<PasteboardItem>& items) override { return inner_->write_items(items); }

 private:
  std::shared_ptr<MemoryPasteboard> inner_;
};

// Wrapping the fixture's pasteboard makes the race happen the same way within a single step.
TEST_F(MaintenanceTest, CopyMadeWhileTheExpiredTextWasComparedIsNotCleared) {
  keep(expiring("hunter2", kNow), SecretKind::Concealed);
  pasteboard().copy_text_from_other_app("hunter2");
  MaintenanceApp racing = app();
  racing.platform.pasteboard = std::make_shared<CopyAfterRead>(standin_.pasteboard);
  Maintenance maintenance(racing);

  maintenance.step();

  // The newer text survives and own_write_count is untouched, because the change count taken
  // before the read no longer matches.
  EXPECT_EQ(pasteboard().string_for_type(kPasteboardString), "copied meanwhile");
  EXPECT_EQ(state().own_write_count.load(), -1);
}

// A one-day retention ages a clip used two days ago. The clip is removed but not expired, so its
// text never enters expired_texts.
TEST_F(MaintenanceTest, OnlyTextsOfClipsThatExpiredAreCompared) {
  set_retention(1);
  store(text_clip("aged only", kNow - 2 * kDay));
  pasteboard().copy_text_from_other_app("aged only");

  maintenance_->step();

  EXPECT_EQ(pasteboard().string_for_type(kPasteboardString), "aged only")
      << "a clip that only aged does not clear the pasteboard";
  EXPECT_EQ(events().size(), 1u);
}

// The picture clip has an image, so it adds no text and clear_expired_text returns before reading
// the pasteboard. Its image and thumbnail go in the prune that follows the removal.
TEST_F(MaintenanceTest, ExpiredPictureLosesItsFilesOnTheSameTickAndIsNotComparedWithThePasteboard) {
  Clip picture = picture_clip(4);
  picture.expires_at = kNow;
  store(picture);
  const std::string stem = hash_hex(picture.image->hash);
  put_file(state().images_dir / (stem + ".png"));
  put_file(state().images_dir / (stem + ".thumb.png"));
  // An empty string on the pasteboard could match an empty text if one were compared; the absence
  // of any string_for_type call is what the test checks.
  pasteboard().copy_text_from_other_app("");
  standin_.recorder->clear_calls();

  maintenance_->step();

  EXPECT_TRUE(names_in(state().images_dir).empty());
  EXPECT_TRUE(standin_.recorder->calls("pasteboard.string_for_type").empty());
  EXPECT_EQ(events().size(), 1u);
}

// With deletes failing, the stored clip stays with its row. The memory-only secret still goes, and
// its text is cleared, because the sweep counted one removal.
TEST_F(MaintenanceTest, RefusedDeletionKeepsStoredClipsButMemoryOnlySecretsStillGoOnTime) {
  const std::int64_t stored = store(expiring("stored", kNow));
  const std::int64_t secret = keep(expiring("hunter2", kNow), SecretKind::Concealed);
  pasteboard().copy_text_from_other_app("hunter2");
  fail_deletes();

  maintenance_->step();

  EXPECT_TRUE(in_memory(stored)) << "its row is still there";
  EXPECT_EQ(row_count(), 1);
  EXPECT_FALSE(in_memory(secret)) << "a password has no row to wait for";
  EXPECT_FALSE(pasteboard().string_for_type(kPasteboardString).has_value());
  EXPECT_EQ(events().size(), 1u);

  maintenance_->step();
  EXPECT_TRUE(in_memory(stored));
  EXPECT_EQ(events().size(), 1u) << "a failed sweep that removed nothing announces nothing";

  // Once deletes work again, the next tick removes the stored clip's row and then the clip, and
  // emits a second event.
  heal_deletes();
  maintenance_->step();
  EXPECT_FALSE(in_memory(stored));
  EXPECT_EQ(row_count(), 0);
  EXPECT_EQ(events().size(), 2u);
}

// sweep_history is called directly under the engine lock. removed counts both the stored and the
// memory-only clip, and expired_texts keeps their list order.
TEST_F(MaintenanceTest, SweepCountsWhatItTookOutUnderTheLock) {
  store(expiring("one", kNow));
  keep(expiring("two", kNow), SecretKind::Jwt);
  store(text_clip("stays"));
  auto e = engine();
  const SweepResult swept = sweep_history(*e, kNow);
  EXPECT_EQ(swept.removed, 2u);
  EXPECT_EQ(swept.expired_texts, (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(swept.failure.has_value());
  EXPECT_EQ(e->clips.size(), 1u);
}

// Ticks 1 to 59 only sweep. The 60th wraps tick_ to 0, runs prune_files, which removes the image
// file no clip names, and spawns the usage task. wait_idle lets the task finish before usage_runs_
// is read.
TEST_F(MaintenanceTest, EverySixtiethTickPrunesAndStartsTheWeeklyUsage) {
  const std::string orphan = std::string(64, 'e') + ".png";
  put_file(state().images_dir / orphan);
  for (int i = 1; i < 60; ++i) maintenance_->step();
  EXPECT_EQ(maintenance_->tick(), 59u);
  EXPECT_EQ(names_in(state().images_dir), std::vector<std::string>{orphan});
  ASSERT_TRUE(standin_.tasks->wait_idle());
  EXPECT_EQ(usage_runs_.load(), 0);

  maintenance_->step();
  EXPECT_EQ(maintenance_->tick(), 0u);
  EXPECT_TRUE(names_in(state().images_dir).empty());
  ASSERT_TRUE(standin_.tasks->wait_idle());
  EXPECT_EQ(usage_runs_.load(), 1);
  EXPECT_TRUE(events().empty()) << "pruning alone announces nothing";

  // Sixty more steps bring the counter back to 0 once more and start the second usage run.
  for (int i = 0; i < 60; ++i) maintenance_->step();
  ASSERT_TRUE(standin_.tasks->wait_idle());
  EXPECT_EQ(usage_runs_.load(), 2);
}

// The clip expires at kNow + 1500, so the first one-second tick keeps it and the second removes
// it: one sweep per sleep.
TEST_F(MaintenanceTest, ThreadSweepsOncePerSecond) {
  const std::int64_t id = store(expiring("soon", kNow + 1500));
  // The thread is asleep for the n-th time (each sleep is recorded first).
  const auto asleep = [this](std::size_t n) {
    for (int i = 0; i < 5000; ++i) {
      // Requiring exactly one waiter as well as the recorded sleep makes sure the next advance
      // ends that sleep instead of arriving before it starts.
      if (standin_.recorder->calls("clock.sleep").size() >= n && clock().waiters() == 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  standin_.recorder->clear_calls();
  std::jthread thread([app = app()](std::stop_token stop) { run_maintenance(app, stop); });

  ASSERT_TRUE(asleep(1));
  clock().advance(1000);
  ASSERT_TRUE(asleep(2));
  EXPECT_TRUE(in_memory(id));
  clock().advance(1000);
  ASSERT_TRUE(asleep(3));
  EXPECT_FALSE(in_memory(id));
  EXPECT_EQ(events().size(), 1u);

  // request_stop alone does not wake the sleeping thread. The advance ends its sleep, so it sees
  // the stop and returns without stepping.
  thread.request_stop();
  clock().advance(1000);
  thread.join();
}

}  // namespace
}  // namespace tavo
