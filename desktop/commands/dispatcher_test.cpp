/*
 * Tests the routing of dispatch_with over a small table of its own, and the contents of the real
 * table. Each test collects answers through Replies, which a task thread may also fill.
 * echo_handler records how often it ran and on which thread in globals, so tests can see whether
 * and where it ran. The task tests use a pool runtime and its recorder, including a recorder told
 * to fail spawning.
 */
#include "desktop/commands/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop/commands/args.h"
#include "desktop/commands/handler.h"
#include "desktop/platform/standin/pool_task_runtime.h"

namespace tavo {
namespace {

// Replies collected from any thread.
struct Replies {
  std::mutex mutex;
  std::vector<Reply> got;
  // The responder captures this, so a Replies object must outlive every request made from it.
  Responder responder() {
    return Responder([this](Reply r) {
      std::lock_guard lock(mutex);
      got.push_back(std::move(r));
    });
  }
  std::vector<Reply> all() {
    std::lock_guard lock(mutex);
    return got;
  }
};

Request request(std::string name, nlohmann::ordered_json args, Replies& replies) {
  Request r;
  r.name = std::move(name);
  r.args = std::move(args);
  r.window = "popup";
  r.responder = replies.responder();
  return r;
}

// These are globals because a handler is a plain function pointer and cannot capture state.
std::atomic<int> g_echo_runs{0};
std::thread::id g_task_thread;

// A command that reads `id` and then `flag`, and answers both.
void echo_handler(const CommandApp&, Request r) {
  ++g_echo_runs;
  g_task_thread = std::this_thread::get_id();
  auto id = i64_arg(r, "id");
  // Returning the fail call ends the handler after exactly one answer.
  if (!id) return r.responder.fail(id.error());
  auto flag = opt_bool_arg(r, "flag");
  if (!flag) return r.responder.fail(flag.error());
  r.responder.ok(nlohmann::ordered_json{{"id", *id}, {"flag", *flag}});
}

constexpr CommandEntry kTestTable[] = {
    {"echo", CommandRun::kAtOnce, &echo_handler},
    {"echo_task", CommandRun::kTask, &echo_handler},
    {"later", CommandRun::kAtOnce, nullptr},
};

TEST(DispatcherTest, NamesMatchByteForByteOrAreLeftToTheShell) {
  CommandApp app;
  // Different case, surrounding spaces, a longer name, a shorter name, the empty name and a row
  // without a handler all stay unhandled.
  for (const char* name : {"Echo", "echo ", " echo", "echox", "ech", "", "later"}) {
    SCOPED_TRACE(name);
    Replies replies;
    Request r = request(name, {{"id", 1}}, replies);
    EXPECT_FALSE(dispatch_with(kTestTable, app, r));
    // Untouched, so the shell can answer "Command {} not found" itself.
    EXPECT_EQ(r.name, name);
    EXPECT_FALSE(r.responder.answered());
    // Answering afterwards shows the responder was left usable for the shell.
    r.responder.ok_null();
    EXPECT_EQ(replies.all().size(), 1u);
  }
  Replies replies;
  // With an embedded NUL, the five-byte name does not match the four-byte "echo".
  Request r = request(std::string("echo\0", 5), {{"id", 1}}, replies);
  EXPECT_FALSE(dispatch_with(kTestTable, app, r));
}

TEST(DispatcherTest, ACommandAnswersAtOnceAndAFailingOneOnlyItsError) {
  CommandApp app;
  Replies replies;
  // The unknown "extra" argument is ignored, and the absent optional flag reads as false.
  Request ok = request("echo", {{"id", -3}, {"extra", "x"}}, replies);
  EXPECT_TRUE(dispatch_with(kTestTable, app, ok));
  Request bad = request("echo", {{"id", 2}, {"flag", "yes"}}, replies);
  EXPECT_TRUE(dispatch_with(kTestTable, app, bad));
  const auto got = replies.all();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Reply{true, R"({"id":-3,"flag":false})"}));
  EXPECT_EQ(got[1], (Reply{false,
                           R"("invalid args `flag` for command `echo`: invalid type: string, expected a boolean")"}));
}

TEST(DispatcherTest, TaskCommandsRunOnTheRuntimeAndAnswerWhenTheyEnd) {
  auto recorder = std::make_shared<Recorder>();
  auto tasks = std::make_shared<PoolTaskRuntime>(recorder, 2);
  CommandApp app;
  app.platform.tasks = tasks;
  Replies replies;
  // The global is set to this thread first, so the check below passes only if the handler ran on
  // another thread.
  g_task_thread = std::this_thread::get_id();
  Request r = request("echo_task", {{"id", 9}, {"flag", true}}, replies);
  EXPECT_TRUE(dispatch_with(kTestTable, app, r));
  ASSERT_TRUE(tasks->wait_idle());
  EXPECT_NE(g_task_thread, std::this_thread::get_id());
  EXPECT_EQ(recorder->count("tasks.spawn"), 1u);
  const auto got = replies.all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Reply{true, R"({"id":9,"flag":true})"}));
}

TEST(DispatcherTest, ATaskTheRuntimeDropsStillAnswersThePage) {
  auto recorder = std::make_shared<Recorder>();
  auto tasks = std::make_shared<PoolTaskRuntime>(recorder, 1);
  // Because the recorder is told to fail spawning, the runtime drops the task unrun. The run count
  // stays the same, and the one answer is an error.
  recorder->fail("tasks.spawn", 1);
  CommandApp app;
  app.platform.tasks = tasks;
  Replies replies;
  const int runs = g_echo_runs;
  Request r = request("echo_task", {{"id", 9}}, replies);
  EXPECT_TRUE(dispatch_with(kTestTable, app, r));
  ASSERT_TRUE(tasks->wait_idle());
  EXPECT_EQ(g_echo_runs, runs);
  const auto got = replies.all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].ok);
}

TEST(DispatcherTest, TheTableHoldsEveryCommandOnceWithItsTasks) {
  const auto table = command_table();
  EXPECT_EQ(table.size(), 62u);
  std::set<std::string_view> names;
  std::set<std::string_view> task_names;
  for (const CommandInfo& c : table) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    if (c.run == CommandRun::kTask) task_names.insert(c.name);
    // find_command must return the very CommandInfo that the table holds, not just an equal one.
    EXPECT_EQ(find_command(c.name), &c);
  }
  EXPECT_EQ(task_names, (std::set<std::string_view>{"show_viewer", "open_settings", "paste_sources", "check_update",
                                                    "install_update", "send_usage", "delete_sent_usage"}));
  EXPECT_EQ(find_command("Search"), nullptr);
  EXPECT_EQ(find_command("search "), nullptr);
}

TEST(DispatcherTest, CommandsNotBuiltYetAreNotHandledNeverSilentlyAnswered) {
  CommandApp app;
  for (const CommandInfo& c : command_table()) {
    if (c.handled) continue;
    SCOPED_TRACE(c.name);
    Replies replies;
    // Each row without a handler must fall through to the shell with its request untouched.
    Request r = request(std::string(c.name), {{"id", 1}}, replies);
    EXPECT_FALSE(invoke_handler(app, r));
    EXPECT_FALSE(r.responder.answered());
  }
  // The loop covers whatever rows lack a handler. These two rows are expected to have one.
  EXPECT_TRUE(find_command("search")->handled);
  EXPECT_TRUE(find_command("list_collections")->handled);
}

}  // namespace
}  // namespace tavo
