/*
 * One Entry per tap is kept under mutex_. create_key_tap hands out a Tap holding a shared owner
 * pointer and its id, and the Tap's run_for and destructor lead back to run_tap and release_tap.
 * key_down and disable_taps copy the entries they need under mutex_ and run the callbacks with
 * only delivery_ held. release_tap takes delivery_ as well, so removing a tap waits for a delivery
 * in progress. The object must be owned by a shared_ptr for shared_from_this.
 */
#include "desktop/platform/standin/scripted_event_taps.h"

#include <algorithm>
#include <string>
#include <utility>

namespace tavo {

// The Tap holds its owner through a shared_ptr, so the owner outlives every tap.
class ScriptedEventTaps::Tap final : public KeyTap {
 public:
  Tap(std::shared_ptr<ScriptedEventTaps> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
  // Destroying a tap removes its entry. Because this takes the non-recursive delivery_, a tap must
  // not be destroyed from inside a callback.
  ~Tap() override { owner_->release_tap(id_); }
  Tap(const Tap&) = delete;
  Tap& operator=(const Tap&) = delete;

  void run_for(std::int64_t ms) override { owner_->run_tap(id_, ms); }

 private:
  const std::shared_ptr<ScriptedEventTaps> owner_;
  const std::uint64_t id_;
};

ScriptedEventTaps::ScriptedEventTaps(std::shared_ptr<Recorder> recorder, std::shared_ptr<Clock> clock)
    : recorder_(std::move(recorder)), clock_(std::move(clock)) {}

bool ScriptedEventTaps::can_listen() {
  recorder_->record("event_taps.can_listen");
  std::lock_guard lock(mutex_);
  return listen_access_;
}

std::expected<std::unique_ptr<KeyTap>, PlatformError> ScriptedEventTaps::create_key_tap(KeyTapOptions options,
                                                                                       KeyTapCallback callback) {
  // For example, listen_only true with at_head false gives "listen tail".
  recorder_->record("event_taps.create_key_tap", std::string(options.listen_only ? "listen " : "active ") +
                                                     (options.at_head ? "head" : "tail"));
  if (recorder_->should_fail("event_taps.create_key_tap")) {
    return std::unexpected(PlatformError{injected_failure("event_taps.create_key_tap")});
  }
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    // Ids start at 1 and only grow, so a released tap's id is never used again.
    id = next_id_++;
    taps_.push_back(Entry{id, options, std::move(callback), true});
  }
  return std::make_unique<Tap>(shared_from_this(), id);
}

void ScriptedEventTaps::run_tap(std::uint64_t id, std::int64_t ms) {
  recorder_->record("event_taps.run", std::to_string(ms));
  {
    std::lock_guard lock(mutex_);
    for (Entry& e : taps_) {
      // The tap is switched on again before the sleep. The sleep holds no lock, so deliveries can
      // reach it meanwhile.
      if (e.id == id) e.enabled = true;
    }
  }
  clock_->sleep_ms(ms);
}

void ScriptedEventTaps::release_tap(std::uint64_t id) {
  recorder_->record("event_taps.release");
  // delivery_ is taken before mutex_, the same order as in key_down and disable_taps.
  std::lock_guard delivery(delivery_);
  std::lock_guard lock(mutex_);
  std::erase_if(taps_, [id](const Entry& e) { return e.id == id; });
}

void ScriptedEventTaps::set_listen_access(bool granted) {
  std::lock_guard lock(mutex_);
  listen_access_ = granted;
}

KeyEvent ScriptedEventTaps::physical_key(std::int64_t key_code, std::uint64_t flags) {
  KeyEvent e;
  e.type = KeyEventType::KeyDown;
  e.key_code = key_code;
  e.flags = flags;
  // A HID-system source with pid 0 marks the event as a physical key.
  e.source_state = kEventSourceHidSystem;
  e.source_pid = 0;
  return e;
}

bool ScriptedEventTaps::key_down(const KeyEvent& event) {
  recorder_->record("event_taps.key_down", std::to_string(event.key_code));
  std::lock_guard delivery(delivery_);
  // Entries are copied so that callbacks run without mutex_, which leaves them free to call
  // can_listen or create_key_tap.
  std::vector<Entry> order;
  {
    std::lock_guard lock(mutex_);
    for (const Entry& e : taps_) {
      if (e.enabled && e.options.at_head) order.push_back(e);
    }
    for (const Entry& e : taps_) {
      if (e.enabled && !e.options.at_head) order.push_back(e);
    }
  }
  for (const Entry& e : order) {
    const bool drop = e.callback(event);
    // A listen-only tap that answers true still lets delivery go on; only an active tap ends it.
    if (drop && !e.options.listen_only) return true;
  }
  return false;
}

void ScriptedEventTaps::disable_taps() {
  std::lock_guard delivery(delivery_);
  std::vector<Entry> told;
  {
    std::lock_guard lock(mutex_);
    for (Entry& e : taps_) {
      // Taps that are already off are not told a second time.
      if (!e.enabled) continue;
      e.enabled = false;
      told.push_back(e);
    }
  }
  // Only the type is set; the other fields keep their defaults.
  KeyEvent disabled;
  disabled.type = KeyEventType::TapDisabled;
  for (const Entry& e : told) e.callback(disabled);
}

std::size_t ScriptedEventTaps::tap_count() const {
  std::lock_guard lock(mutex_);
  return taps_.size();
}

std::size_t ScriptedEventTaps::enabled_count() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(taps_.begin(), taps_.end(), [](const Entry& e) { return e.enabled; }));
}

}  // namespace tavo
