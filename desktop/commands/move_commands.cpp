/*
 * Hands the move-into-Applications offer that start-up left to the move worker once the panel page
 * sends its translated texts. move_app_of builds the worker's handle from the platform and the UI
 * handle. handle_offer_move takes the offer out under the start-state lock, so a later call finds
 * none, queues the worker on the main loop with its texts and answers null either way.
 */
#include "desktop/commands/move_commands.h"

#include <unistd.h>

#include <optional>
#include <utility>

#include "core/panic.h"
#include "desktop/commands/args.h"
#include "desktop/commands/state_access.h"
#include "desktop/ui/panel.h"
#include "desktop/ui/privacy_permissions.h"
#include "desktop/ui/ui_app.h"

namespace tavo {

namespace {

// Aggregate initialisation is positional, so this order must match MoveTexts' fields; swapping two
// here would swap two alert texts.
MoveTexts move_texts_of(Texts t) {
  return MoveTexts{std::move(t.title),        std::move(t.disk_image), std::move(t.elsewhere),
                   std::move(t.move_button),  std::move(t.keep_button), std::move(t.failed_title),
                   std::move(t.failed),       std::move(t.ok_button)};
}

}  // namespace

MoveApp move_app_of(const Platform& platform, const std::shared_ptr<const UiApp>& ui) {
  if (!ui) panic("the move offer ran without the application handle");
  MoveApp move;
  move.platform = platform;
  move.product_name = ui->context->product_name;
  move.identifier = ui->context->identifier;
  move.pid = ::getpid();
  // Both lambdas hold the shared UiApp, keeping it alive as long as any copy of the MoveApp lives.
  move.startup_checks = [ui] { startup_checks(*ui); };
  move.exit_program = [ui] { request_quit(*ui); };
  return move;
}

void handle_offer_move(const CommandApp& app, Request request) {
  auto texts = texts_arg(request, "texts");
  // Bad texts fail before the offer is touched, so it stays pending for a later, valid call.
  if (!texts) return request.responder.fail(texts.error());
  std::optional<MoveOffer> offer;
  {
    auto start = state_of(app).start_state.lock();
    // The slot is emptied while the lock is held, so the offer is handed out at most once.
    offer = std::exchange(start->move_offer, std::nullopt);
  }
  if (!offer) return request.responder.ok_null();
  // A loop that cannot take the work loses the offer: the program keeps
  // running where it is, without the held-back start-up checks.
  (void)app.platform.main_loop->run_on_main_thread(
      [move = move_app_of(app.platform, app.ui), texts = move_texts_of(std::move(*texts)), offer = std::move(*offer)] {
        move_to_applications(move, texts, offer);
      });
  // Null is answered whether or not the main loop accepted the work.
  request.responder.ok_null();
}

}  // namespace tavo
