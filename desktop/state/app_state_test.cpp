/*
 * Tests the start values of every part of AppState, the link between the two switches and the
 * configuration, the per-part locking, and the registry's first-one-stays rule. make_state builds
 * each record over its own in-memory history database, so no two records share any data.
 */
#include "desktop/state/app_state.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace tavo {
namespace {

// saved is passed through to history_saved, so a test can build a record whose history is not
// saved.
std::shared_ptr<AppState> make_state(Config config = config_defaults(), bool saved = true) {
  auto connection = Connection::open(":memory:");
  EXPECT_TRUE(connection.has_value());
  auto database = prepare_database(std::move(*connection), fresh_keys());
  EXPECT_TRUE(database.has_value());
  auto engine = load_history(std::move(*database), config.capture);
  EXPECT_TRUE(engine.has_value());
  // Designated initializers must follow AppStateInit's declaration order, or the code does not
  // compile.
  AppStateInit init{.config_path = "/d/config.json",
                    .icons_dir = "/d/icons",
                    .images_dir = "/d/images",
                    .opened_pictures_dir = "/c/opened-pictures",
                    .file_keys = fresh_keys(),
                    .history_engine = std::move(*engine),
                    .history_saved = saved,
                    .config = std::move(config),
                    .policy = Policy{"1.4.0", 5, "why"},
                    .found_version = "1.3.9",
                    .move_offer = MoveOffer{MoveOffer::Elsewhere{"/tmp/Tavo.app", true}}};
  return std::make_shared<AppState>(std::move(init));
}

TEST(AppState, StartsWithTheStartValuesOfEveryPart) {
  auto state = make_state();
  // -1 is the start value that matches no real change count.
  EXPECT_EQ(state->own_write_count.load(), -1);
  EXPECT_EQ(state->ignore_next_count.load(), 0);
  EXPECT_FALSE(state->capture_paused.load());
  EXPECT_FALSE(state->ignore_next_copy.load());
  EXPECT_EQ(state->last_update_check.load(), 0);
  EXPECT_FALSE(state->installing.load());
  EXPECT_TRUE(state->history_saved.load());
  EXPECT_EQ(state->paste_target.copy(), std::nullopt);
  EXPECT_EQ(state->pending_guard.copy(), std::nullopt);
  // TrayMenu defines no equality, so its emptiness is checked through the lock handle instead of
  // comparing a copy.
  EXPECT_FALSE(state->tray_menu.lock()->has_value());
  EXPECT_EQ(state->pending_update.copy(), std::nullopt);
  EXPECT_EQ(state->last_usage_attempt.copy(), std::nullopt);
  EXPECT_EQ(state->last_capture.copy().state, LastCapture::kNone);
  EXPECT_EQ(state->copy_key_state.copy(), CopyKeyState{});
  EXPECT_TRUE(state->icon_memory.lock()->empty());
  EXPECT_EQ(state->viewer_slot.copy(), std::nullopt);
  EXPECT_EQ(state->account_token.copy(), std::nullopt);

  // The parts setup fills.
  EXPECT_EQ(state->config_path, "/d/config.json");
  EXPECT_EQ(state->images_dir, "/d/images");
  EXPECT_EQ(state->icons_dir, "/d/icons");
  EXPECT_EQ(state->opened_pictures_dir, "/c/opened-pictures");
  // The given policy is paired with no snooze time.
  EXPECT_EQ(state->notice_state.copy(), (NoticeState{Policy{"1.4.0", 5, "why"}, std::nullopt}));
  EXPECT_EQ(state->found_version.copy(), "1.3.9");
  const StartState start = state->start_state.copy();
  EXPECT_FALSE(start.open_settings_at_start);
  EXPECT_EQ(start.move_offer, (MoveOffer{MoveOffer::Elsewhere{"/tmp/Tavo.app", true}}));
  EXPECT_EQ(state->config.copy(), config_defaults());
}

TEST(AppState, SwitchesFollowTheConfigurationAndAreSharedWithTheirThreads) {
  Config config = config_defaults();
  config.fast_append = false;
  config.warn_paste = true;
  config.warn_paste_keys = false;
  // warn_paste is on but warn_paste_keys is off; the guard switch needs both to be on, so it
  // starts false.
  auto state = make_state(config);
  EXPECT_FALSE(state->fast_append_switch->load());
  EXPECT_FALSE(state->guard_keys_switch->load());

  SharedSwitch held_by_thread = state->guard_keys_switch;
  // The state and the thread hold pointers to one shared atomic, so this store is seen through
  // both.
  state->guard_keys_switch->store(true);
  EXPECT_TRUE(held_by_thread->load());

  config.fast_append = true;
  config.warn_paste_keys = true;
  // warn_paste is still true from above, so with both key settings on, each switch starts true.
  auto other = make_state(config);
  EXPECT_TRUE(other->fast_append_switch->load());
  EXPECT_TRUE(other->guard_keys_switch->load());
}

TEST(AppState, APartHeldByOneThreadCannotBeTriedByAnother) {
  auto state = make_state();
  // held keeps last_capture locked until the end of the test.
  auto held = state->last_capture.lock();
  held->state = LastCapture::kStored;
  // The attempt runs on another thread because trying a std::mutex that the same thread already
  // owns is undefined; get() waits for the answer.
  const bool got = std::async(std::launch::async, [&] { return state->last_capture.try_lock().has_value(); }).get();
  EXPECT_FALSE(got);
  // Other parts stay free.
  EXPECT_TRUE(std::async(std::launch::async, [&] { return state->pending_guard.try_lock().has_value(); }).get());
}

TEST(StateRegistry, TheFirstRegisteredStateStays) {
  StateRegistry registry;
  EXPECT_EQ(app_state(registry), nullptr);
  auto first = make_state();
  // The second record differs in history_saved, so the final check shows that the first record is
  // the one that stayed.
  auto second = make_state(config_defaults(), false);
  EXPECT_TRUE(registry.manage(first));
  EXPECT_FALSE(registry.manage(second));
  EXPECT_EQ(app_state(registry), first);
  EXPECT_EQ(expect_app_state(registry), first);
  EXPECT_TRUE(app_state(registry)->history_saved.load());
}

TEST(StateRegistryDeathTest, AskingBeforeRegistrationIsAPanic) {
  StateRegistry registry;
  // EXPECT_DEATH runs the call in a child process and matches this text against what it writes to
  // standard error.
  EXPECT_DEATH(expect_app_state(registry), "requested before it was registered");
}

}  // namespace
}  // namespace tavo
