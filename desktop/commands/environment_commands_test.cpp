/*
 * Tests the four environment commands against a fake workspace held by the disk-state fixture.
 * Each test sets the fake's system version, transparency setting, running list or installed
 * applications, calls a command through ok, fail or call_task, and compares the JSON reply.
 * paste_sources is checked twice, before and after the user's choices are written into the locked
 * configuration, so the second reply shows both removal and additions.
 */
#include "desktop/commands/environment_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/commands/disk_state_fixture_for_tests.h"

namespace tavo {
namespace {

using test_support::DiskStateFixture;
using Json = nlohmann::ordered_json;

class EnvironmentCommandsTest : public DiskStateFixture {
 protected:
  // Without `name`, the fake derives the display name from the path, so "/Applications/Mail.app"
  // shows as "Mail".
  void install(std::string bundle, std::string path, std::optional<std::string> name = std::nullopt) {
    s_.workspace->install(InstalledApp{std::move(bundle), std::move(path), std::move(name), std::nullopt});
  }
  static Json view(std::string bundle, std::string name) { return Json{{"bundle", bundle}, {"name", name}}; }
  static Json source(std::string id, std::string name, Json kind) {
    return Json{{"id", id}, {"name", name}, {"kind", kind}};
  }
};

// The cases straddle version 26: 26.0.0 and 27.1.0 give glass, 25.9.9 and 15.7.0 do not, whatever
// the transparency flag.
TEST_F(EnvironmentCommandsTest, AppearanceFollowsTheSystemVersionAndTheTransparencySetting) {
  const struct {
    OsVersion version;
    bool reduce;
    const char* answer;
  } cases[] = {
      {{26, 0, 0}, false, R"({"glass":true,"reduce_transparency":false})"},
      {{27, 1, 0}, true, R"({"glass":true,"reduce_transparency":true})"},
      {{15, 7, 0}, true, R"({"glass":false,"reduce_transparency":true})"},
      {{25, 9, 9}, false, R"({"glass":false,"reduce_transparency":false})"},
  };
  for (const auto& c : cases) {
    s_.workspace->set_os_version(c.version);
    s_.workspace->set_reduce_transparency(c.reduce);
    // dump() compares the text, so the key order of the ordered JSON reply is part of what is
    // checked.
    EXPECT_EQ(ok("appearance_env", Json::object()).dump(), c.answer);
  }
}

// Of nine entries, the accessory, prohibited and bundle-less ones drop out. The unnamed one sorts
// first and is named by its bundle. The three alphas keep their system order because all
// lower-case to the same key, and "Éclair" follows "beta" because its first UTF-8 byte sorts after
// every ASCII letter.
TEST_F(EnvironmentCommandsTest, RunningAppsAreTheDockAppsByLowerCaseNameUnnamedFirst) {
  s_.workspace->set_running({
      RunningApp{"beta", "org.beta", 1, ActivationPolicy::Regular},
      RunningApp{"Agent", "org.agent", 2, ActivationPolicy::Accessory},
      RunningApp{"Alpha", "org.alpha", 3, ActivationPolicy::Regular},
      RunningApp{"No bundle", std::nullopt, 4, ActivationPolicy::Regular},
      RunningApp{std::nullopt, "org.unnamed", 5, ActivationPolicy::Regular},
      RunningApp{"Éclair", "org.eclair", 6, ActivationPolicy::Regular},
      RunningApp{"alpha", "org.alpha.second", 7, ActivationPolicy::Regular},
      RunningApp{"Alpha", "org.alpha", 8, ActivationPolicy::Regular},
      RunningApp{"Hidden", "org.hidden", 9, ActivationPolicy::Prohibited},
  });
  const Json expected = {view("org.unnamed", "org.unnamed"), view("org.alpha", "Alpha"),
                         view("org.alpha.second", "alpha"), view("org.alpha", "Alpha"),
                         view("org.beta", "beta"), view("org.eclair", "Éclair")};
  EXPECT_EQ(ok("running_apps", Json::object()), expected);
  // An empty running list answers an empty array, not null.
  s_.workspace->set_running({});
  EXPECT_EQ(ok("running_apps", Json::object()), Json::array());
}

TEST_F(EnvironmentCommandsTest, DescribeAppsNamesEachElementInOrder) {
  install("com.apple.Safari", "/Applications/Safari.app");
  install("org.named", "/Applications/Named.app", "Named Thing");
  // A display name of exactly ".app" trims to an empty string rather than falling back to the
  // bundle.
  install("org.odd", "/Applications/odd", ".app");
  // A repeated identifier is answered twice, and the upper-case identifier still finds the
  // installed application, so the fake's look-up ignores case.
  const Json answer = ok("describe_apps", {{"bundles", {"com.apple.Safari", "org.unknown", "org.named",
                                                        "com.apple.Safari", "org.odd", "COM.APPLE.SAFARI"}}});
  const Json expected = {view("com.apple.Safari", "Safari"),     view("org.unknown", "org.unknown"),
                         view("org.named", "Named Thing"),       view("com.apple.Safari", "Safari"),
                         view("org.odd", ""),                    view("COM.APPLE.SAFARI", "Safari")};
  EXPECT_EQ(answer, expected);
  EXPECT_EQ(ok("describe_apps", {{"bundles", Json::array()}}), Json::array());
  // A missing key and a list with a non-text element both fail with the argument reader's message.
  EXPECT_EQ(fail("describe_apps", Json::object()),
            "invalid args `bundles` for command `describe_apps`: command describe_apps missing required key bundles");
  EXPECT_TRUE(fail("describe_apps", {{"bundles", {"a", 1}}})
                  .starts_with("invalid args `bundles` for command `describe_apps`: "));
}

TEST_F(EnvironmentCommandsTest, PasteSourcesListsInstalledCatalogueAppsThenTheUsersAdditions) {
  install("com.apple.mail", "/Applications/Mail.app");
  install("com.apple.preview", "/Applications/Preview.app", "Vorschau");
  install("com.apple.Safari", "/Applications/Safari.app");  // as Safari calls itself
  install("chrome.exe", "/Applications/chrome.exe");  // a Windows row never shows
  // Before any choices, only installed catalogue rows appear, in catalogue order. The id is
  // spelled as the catalogue has it ("com.apple.safari"), not as installed. An installed display
  // name such as "Vorschau" wins over the catalogue's name.
  EXPECT_EQ(Json::parse(call_task("paste_sources", Json::object()).json),
            (Json{source("com.apple.safari", "Safari", "browser"), source("com.apple.mail", "Mail", "mail"),
                  source("com.apple.preview", "Vorschau", "document")}));

  install("org.example.tool", "/Applications/Tool.app");
  // Added holds one id twice plus an uninstalled one; removed drops mail from the catalogue rows.
  state_->config.lock()->capture.paste_sources =
      SourceChoices{{"org.example.tool", "org.not.installed", "org.example.tool"}, {"com.apple.mail"}};
  const Reply reply = call_task("paste_sources", Json::object());
  ASSERT_TRUE(reply.ok);
  // Additions follow the catalogue rows and keep their duplicate; the uninstalled addition is
  // named by its id.
  EXPECT_EQ(Json::parse(reply.json),
            (Json{source("com.apple.safari", "Safari", "browser"), source("com.apple.preview", "Vorschau", "document"),
                  source("org.example.tool", "Tool", nullptr), source("org.not.installed", "org.not.installed", nullptr),
                  source("org.example.tool", "Tool", nullptr)}));
}

}  // namespace
}  // namespace tavo
