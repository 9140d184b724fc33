#include "desktop/capture/watcher.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/clip_ops.h"
#include "core/guard/classifier.h"
#include "desktop/state/log.h"
#include "desktop/capture/copy_keys.h"
#include "desktop/capture/pasteboard_writer.h"
#include "desktop/capture/picture_files.h"
#include "desktop/capture/picture_reading.h"
#include "desktop/capture/thumbnail.h"

namespace tavo {

// A captured picture that passed its checks: its data and its thumbnail.
struct PasteboardWatcher::Picture {
  Bytes png;
  std::optional<Bytes> thumbnail;
  Hash32 hash{};
};

namespace {

bool is_stored(CaptureKind kind) { return kind != CaptureKind::NotStored; }

const Clip* find_clip(const Engine& engine, std::int64_t id) {
  // New and merged clips sit at the end of the list.
  for (auto it = engine.clips.rbegin(); it != engine.clips.rend(); ++it) {
    if (it->id == id) return &*it;
  }
  return nullptr;
}

GuardVerdict verdict_of(std::string_view text, const std::optional<std::string>& bundle, bool concealed,
                        const Settings& settings) {
  if (concealed) return kEmptyVerdict;
  return assess_paste(text, bundle ? std::optional<std::string_view>(*bundle) : std::nullopt, settings.paste_sources);
}

}  // namespace

PasteboardWatcher::PasteboardWatcher(std::shared_ptr<AppState> state, Platform platform, WatcherHooks hooks)
    : state_(std::move(state)), platform_(std::move(platform)), hooks_(std::move(hooks)) {
  last_seen_ = platform_.pasteboard->change_count();
}

void PasteboardWatcher::run(const std::atomic<bool>& running) {
  while (running.load()) {
    platform_.clock->sleep_ms(kWatchPeriodMs);
    if (!running.load()) break;
    step();
  }
}

void PasteboardWatcher::log(std::string_view line) const {
  if (hooks_.log) {
    hooks_.log(line);
  } else {
    log_message(line);
  }
}

std::optional<RunningApp> PasteboardWatcher::frontmost() {
  auto answer = call_on_main(
      *platform_.main_loop, *platform_.clock, [workspace = platform_.workspace] { return workspace->frontmost_app(); },
      kFrontmostTimeoutMs);
  if (!answer) return std::nullopt;  // late, not posted or dropped: unknown
  return std::move(*answer);
}

bool PasteboardWatcher::pictures_allowed(const std::optional<RunningApp>& front) {
  auto engine = state_->history_engine.lock();
  const Settings& settings = engine->settings;
  if (!settings.record_images) return false;
  if (!front || !front->bundle) return true;
  const auto& ignored = settings.ignored_apps;
  return std::find(ignored.begin(), ignored.end(), *front->bundle) == ignored.end();
}

WatchStep PasteboardWatcher::step() {
  Pasteboard& pasteboard = *platform_.pasteboard;
  const std::int64_t count = pasteboard.change_count();
  if (count == last_seen_) return WatchStep::Unchanged;
  if (count == state_->own_write_count.load()) {
    last_seen_ = count;
    return WatchStep::OwnWrite;
  }

  CopyTiming timing = CopyTiming::Normal;
  {
    auto keys = state_->copy_key_state.lock();
    timing = copy_timing(*keys, copy_key_now(*platform_.clock));
  }
  if (timing == CopyTiming::Wait) return WatchStep::Waiting;
  last_seen_ = count;
  if (state_->capture_paused.load()) return WatchStep::Paused;

  const std::optional<RunningApp> front = frontmost();
  const bool pictures = pictures_allowed(front);

  const std::int64_t before = pasteboard.change_count();
  PasteboardRead read = read_pasteboard(pasteboard, *platform_.image_codec, *platform_.volumes, pictures);
  // Stays seen at `count`: the newer change is read on the next tick.
  if (pasteboard.change_count() != before) return WatchStep::CountMoved;

  CapturedClip capture;
  if (read.remote) {
    capture.source_app = std::string(kRemoteSourceName);
    capture.source_bundle = std::string(kUniversalClipboard);
  } else if (front) {
    if (front->name) capture.source_app = valid_utf8(*front->name);
    if (front->bundle) capture.source_bundle = valid_utf8(*front->bundle);
  }
  if (!read.text && !read.png && read.files.empty()) return WatchStep::Empty;
  capture.text = read.text ? std::move(*read.text) : std::string();

  // A rejected picture drops the copy, but only after "ignore next copy"
  // had its say (record), so an armed ignore is used up by it all the same.
  std::optional<Picture> picture;
  bool picture_rejected = false;
  if (read.png) {
    const auto size = checked_png_size(*read.png);
    if (!size) {
      picture_rejected = true;
    } else {
      picture.emplace();
      picture->hash = content_hash(state_->file_keys, *read.png);
      picture->thumbnail = make_thumbnail(*read.png);
      capture.image =
          ImageMeta{picture->hash, size->width, size->height, static_cast<std::uint32_t>(read.png->size())};
      picture->png = std::move(*read.png);
    }
  }
  capture.files = std::move(read.files);
  capture.html = std::move(read.html);
  capture.rtf = std::move(read.rtf);
  capture.concealed = read.concealed;
  capture.transient = read.transient;
  capture.auto_generated = read.auto_generated;
  capture.remote = read.remote;
  return record(count, timing == CopyTiming::Append, std::move(capture), picture ? &*picture : nullptr,
                picture_rejected);
}

bool PasteboardWatcher::use_up_ignore(std::int64_t count) {
  if (count <= state_->ignore_next_count.load()) return false;
  bool armed = true;
  if (!state_->ignore_next_copy.compare_exchange_strong(armed, false)) return false;
  if (hooks_.refresh_tray_icon) {
    (void)platform_.main_loop->post([refresh = hooks_.refresh_tray_icon] { refresh(); });
  }
  return true;
}

WatchStep PasteboardWatcher::record(std::int64_t count, bool append, CapturedClip capture, const Picture* picture,
                                    bool picture_rejected) {
  std::optional<HistoryError> failure;
  LastCapture last;
  bool changed = false;
  bool lost_picture = false;
  bool stored = false;
  {
    auto engine = state_->history_engine.lock();
    // The program may have cleared the pasteboard for a write of its own
    // after this step first looked at the count; its writer stores the
    // count right after clearing, so by now it shows.
    if (count == state_->own_write_count.load()) return WatchStep::OwnWrite;
    // Only now may the change use up an armed "ignore next copy": before the
    // check above, the program's own write could have taken the user's skip.
    if (use_up_ignore(count)) return WatchStep::Ignored;
    if (picture_rejected) return WatchStep::PictureRejected;

    const GuardVerdict captured_verdict =
        verdict_of(capture.text, capture.source_bundle, capture.concealed, engine->settings);
    const std::string captured_text = capture.text;
    const std::optional<std::string> captured_bundle = capture.source_bundle;
    const bool captured_concealed = capture.concealed;
    auto outcome = add_clip(*engine, std::move(capture), platform_.clock->now_ms(), append);
    if (!outcome) failure = outcome.error();

    CaptureKind kind = outcome ? outcome->kind : CaptureKind::NotStored;
    const std::int64_t id = outcome ? outcome->clip_id : 0;
    if (is_stored(kind) && picture != nullptr) {
      const auto thumbnail = picture->thumbnail ? std::optional<ByteView>(*picture->thumbnail) : std::nullopt;
      auto saved = save_picture_files(state_->images_dir, state_->file_keys, picture->hash, picture->png, thumbnail);
      if (!saved) {
        log(fmt::format("could not save a picture: {}", saved.error().message));
        lost_picture = true;
        // Only a clip this copy made goes again: a refreshed one may be
        // pinned or filed, and was there before.
        if (kind == CaptureKind::New) {
          if (auto deleted = delete_clip(*engine, id); !deleted) {
            log(fmt::format("could not delete a clip: {}", deleted.error().message()));
          }
        } else {
          changed = true;  // the refreshed clip moved up all the same
        }
        kind = CaptureKind::NotStored;
      }
    }

    if (kind == CaptureKind::Appended && platform_.pasteboard->change_count() == count) {
      if (const Clip* merged = find_clip(*engine, id)) {
        write_pasteboard(*state_, *platform_.pasteboard, merged->text, {}, merged->secret != kNoSecret);
      }
    }

    GuardVerdict verdict = captured_verdict;
    if (is_stored(kind)) {
      changed = true;
      // A memory-only secret (negative id) says nothing about the disk.
      stored = id > 0;
      if (const Clip* clip = find_clip(*engine, id)) {
        const bool concealed = clip->secret == static_cast<std::uint8_t>(SecretKind::Concealed);
        // Classifying is pure: the same text and source give the same answer.
        if (clip->text != captured_text || clip->source_bundle != captured_bundle || concealed != captured_concealed) {
          verdict = verdict_of(clip->text, clip->source_bundle, concealed, engine->settings);
        }
      }
    }

    switch (kind) {
      case CaptureKind::New:
      case CaptureKind::Refreshed:
      case CaptureKind::Replaced:
        last = LastCapture{LastCapture::kStored, id, count, verdict};
        last.inserted = kind == CaptureKind::New;
        break;
      case CaptureKind::Appended:
        last = LastCapture{LastCapture::kOther, id, state_->own_write_count.load(), verdict};
        break;
      case CaptureKind::NotStored:
        last = LastCapture{LastCapture::kOther, 0, count, verdict};
        break;
    }
  }
  state_->last_capture.replace(last);

  // Whether copies are being lost: the pages tell the user so.
  if (failure || lost_picture) state_->storing_fails.store(true);
  else if (stored) state_->storing_fails.store(false);
  if (failure) log(fmt::format("could not store a clip: {}", failure->message()));
  if (changed && hooks_.emit) hooks_.emit(kChangedEvent, nullptr);
  return WatchStep::Captured;
}

}  // namespace tavo
