/*
 * Decides whether a paste from the panel needs a second confirmation and renders that warning as
 * ordered JSON. check_paste copies the warn flag and the paste target, then joins the live clips'
 * texts under the history lock and classifies them with the first suitable source. The target's
 * bundle then chooses the Windows rule or the terminal rule. A confirmed request skips all of it.
 */
#include "desktop/paste/paste_check.h"

#include <algorithm>

#include "core/guard/classifier.h"
#include "core/guard/sources.h"
#include "core/guard/verdict.h"

namespace tavo {
namespace {

constexpr std::string_view kRunDialog = "windows-run-dialog";
constexpr std::string_view kAddressBar = "windows-explorer-address-bar";

}  // namespace

nlohmann::ordered_json paste_warning_json(const PasteWarning& warning) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // Absent fields become JSON null rather than being left out, so every key is always present.
  out["app"] = warning.app ? nlohmann::ordered_json(*warning.app) : nlohmann::ordered_json(nullptr);
  out["run_dialog"] = warning.run_dialog;
  out["command"] = warning.command;
  const auto reason = serialize_guard_reason(warning.reason);
  out["reason"] = reason ? nlohmann::ordered_json(std::string(*reason)) : nlohmann::ordered_json(nullptr);
  out["hidden"] = warning.hidden;
  return out;
}

// Example: with strip_formatting true, opposite false gives false (no stored formats) and opposite
// true gives true.
bool use_formatting(AppState& state, bool opposite) { return state.config.lock()->strip_formatting == opposite; }

std::optional<PasteWarning> check_paste(AppState& state, std::span<const std::int64_t> ids, bool confirmed,
                                        std::int64_t now) {
  // A confirmed paste is the page's resend after the user agreed, so it never warns again.
  if (confirmed) return std::nullopt;
  const bool warn = state.config.lock()->warn_paste;
  const std::optional<PasteTarget> target = state.paste_target.copy();

  // Held until return because `kept` points into engine->clips. Ids that are missing or no longer
  // alive at `now` are dropped; a repeated id adds its clip again.
  auto engine = state.history_engine.lock();
  std::vector<const Clip*> kept;
  for (const std::int64_t id : ids) {
    auto it = std::ranges::find(engine->clips, id, &Clip::id);
    if (it != engine->clips.end() && is_alive(*it, now)) kept.push_back(&*it);
  }
  if (!warn || !target) return std::nullopt;

  // Example: kept clips "a" and "b" are classified as the one text "a\nb".
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) joined.push_back('\n');
    joined += kept[i]->text;
  }
  const SourceChoices& choices = engine->settings.paste_sources;
  std::optional<std::string_view> source;
  // The first kept clip, in the order of `ids`, from the universal clipboard or a listed source
  // names the source; with none the verdict has no source.
  for (const Clip* clip : kept) {
    if (clip->source_bundle &&
        (*clip->source_bundle == kUniversalClipboard || source_listed(*clip->source_bundle, choices))) {
      source = *clip->source_bundle;
      break;
    }
  }
  const GuardVerdict verdict = assess_paste(joined, source, choices);
  if (!target->bundle) return std::nullopt;

  const std::string& bundle = *target->bundle;
  bool warn_now = false;
  bool command = verdict.flagged();
  // The run dialog and address bar warn on a listed source alone and on hidden text alone;
  // elsewhere only a terminal warns, for flagged or hidden text.
  if (bundle == kRunDialog || bundle == kAddressBar) {
    warn_now = verdict.listed() || verdict.flagged() || verdict.hidden();
    command = verdict.listed() || verdict.flagged();
  } else {
    warn_now = is_terminal(bundle) && (verdict.flagged() || verdict.hidden());
  }
  if (!warn_now) return std::nullopt;
  const bool run_dialog = bundle == kRunDialog;
  // Only the run dialog drops the name; the address bar keeps the target's name.
  return PasteWarning{.app = run_dialog ? std::nullopt : target->name,
                      .run_dialog = run_dialog,
                      .command = command,
                      .reason = verdict.reason(),
                      .hidden = verdict.hidden()};
}

std::optional<std::string> paste_target_bundle(AppState& state) {
  auto target = state.paste_target.lock();
  if (*target && (*target)->bundle) return (*target)->bundle;
  return std::nullopt;
}

}  // namespace tavo
