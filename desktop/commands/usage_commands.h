#pragma once
// The usage statistics commands of the settings page and the panel:
//   usage_stats                 {"hours": [row…], "sent_at": ms | null}
//   usage_preview               [day…]: the report an upload would send now
//   usage_prompt                whether to ask about weekly reports
//   answer_usage_prompt         {share}: records the answer; agreeing turns
//                               weekly reports on, saves and announces the
//                               configuration and starts the weekly upload
//   send_usage (task)           uploads now; the days the service holds
//   delete_sent_usage (task)    deletes at the service; the days deleted
// The first four answer the history's (or the configuration write's) error
// text; the two tasks reject with {"code": …}.
//
// Thread safety: as handler.h.

#include "desktop/commands/dispatcher.h"
#include "desktop/platform/request.h"

namespace tavo {

void handle_usage_stats(const CommandApp& app, Request request);
void handle_usage_preview(const CommandApp& app, Request request);
void handle_usage_prompt(const CommandApp& app, Request request);
void handle_answer_usage_prompt(const CommandApp& app, Request request);
void handle_send_usage(const CommandApp& app, Request request);
void handle_delete_sent_usage(const CommandApp& app, Request request);

}  // namespace tavo
