/*
 * Routes the usage statistics commands to the usage module. The reading commands answer plain
 * error text through answer. The two service calls reject with the JSON from usage_error_json.
 * Agreeing to the prompt announces the saved configuration to pages and starts a weekly upload on
 * a background task.
 */
#include "desktop/commands/usage_commands.h"

#include <string_view>
#include <utility>

#include "core/panic.h"
#include "desktop/commands/args.h"
#include "desktop/commands/state_access.h"
#include "desktop/state/config.h"
#include "desktop/ui/ui_app.h"
#include "desktop/usage/usage_statistics.h"

namespace tavo {

namespace {

constexpr std::string_view kConfigEvent = "tavo://config";

UsageApp usage_app_of(const CommandApp& app) {
  if (!app.state) panic("a usage command ran before the application state existed");
  return UsageApp{app.state, app.platform.clock, app.post_json, {}};
}

std::int64_t now_of(const CommandApp& app) { return app.platform.clock->now_ms(); }

template <class T>
void answer(Request& request, const std::expected<T, std::string>& result) {
  if (result) request.responder.ok(*result);
  else request.responder.fail(result.error());
}

// Service errors are rejected as a JSON value, such as {"code":"too_often"}, not as text.
void answer_service(Request& request, const std::expected<std::uint64_t, UsageServiceError>& result) {
  if (result) request.responder.ok(*result);
  else request.responder.fail_value(usage_error_json(result.error()));
}

}  // namespace

void handle_usage_stats(const CommandApp& app, Request request) { answer(request, usage_stats(state_of(app))); }

void handle_usage_preview(const CommandApp& app, Request request) {
  answer(request, usage_preview(state_of(app), now_of(app)));
}

void handle_usage_prompt(const CommandApp& app, Request request) {
  answer(request, usage_prompt(state_of(app), now_of(app)));
}

void handle_answer_usage_prompt(const CommandApp& app, Request request) {
  auto share = bool_arg(request, "share");
  if (!share) return request.responder.fail(share.error());
  auto answered = answer_usage_prompt(state_of(app), now_of(app), *share);
  if (!answered) return request.responder.fail(answered.error());
  // When the answer yields a configuration, as agreeing does, that configuration is announced and
  // a weekly upload is spawned. The task owns its own copy of the usage handle, and the handler
  // answers without waiting for the upload.
  if (*answered) {
    if (app.ui) app.ui->emit(kConfigEvent, config_to_json(**answered));
    // The weekly gates decide whether anything is sent now.
    if (app.platform.tasks) {
      (void)app.platform.tasks->spawn([usage = usage_app_of(app)] { send_weekly_usage(usage); });
    }
  }
  request.responder.ok_null();
}

void handle_send_usage(const CommandApp& app, Request request) {
  answer_service(request, upload_usage(usage_app_of(app)));
}

void handle_delete_sent_usage(const CommandApp& app, Request request) {
  answer_service(request, delete_sent_usage(usage_app_of(app)));
}

}  // namespace tavo
