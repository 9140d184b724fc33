/*
 * Exercises password-manager discovery against real files. Fixtures write application bundles
 * whose Info.plist files are built with libplist in XML or binary form. The fixture points HOME
 * and the system root into its temporary directory, so only those bundles are scanned. One
 * table-driven test covers the credential-provider rules and one covers the candidate order; the
 * rest run find_password_managers end to end and check the merged settings, the saved file, the
 * engine's settings and the emitted events.
 */
#include "desktop/capture/password_managers.h"

#include <plist/plist.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/state/config.h"
#include "desktop/capture/testing/state_fixture.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The serialization used by write_plist; the cases mix both forms to show that parsing does not
// depend on the form.
enum class Form { Xml, Binary };

// A property-list node, handed to the list it goes into (which frees it).
struct Node {
  // A raw node; ownership passes to the dictionary it is set into, or to write_plist when it is a
  // root.
  plist_t node;
};

// Copied into a std::string so that the view gets a terminator for the C call.
Node str(std::string_view s) { return {plist_new_string(std::string(s).c_str())}; }
Node num(std::uint64_t n) { return {plist_new_uint(n)}; }
Node dict(std::initializer_list<std::pair<const char*, Node>> items) {
  plist_t d = plist_new_dict();
  for (const auto& [key, value] : items) plist_dict_set_item(d, key, value.node);
  return {d};
}

// If serialization fails, ASSERT_NE returns from this function early. Otherwise the buffer is
// released with the free call matching its form, and the root node is freed last.
void write_plist(const fs::path& path, Node root, Form form) {
  fs::create_directories(path.parent_path());
  char* data = nullptr;
  std::uint32_t length = 0;
  if (form == Form::Xml) {
    plist_to_xml(root.node, &data, &length);
  } else {
    plist_to_bin(root.node, &data, &length);
  }
  ASSERT_NE(data, nullptr);
  test_support::write_file(path, std::string_view(data, length));
  if (form == Form::Xml) {
    plist_to_xml_free(data);
  } else {
    plist_to_bin_free(data);
  }
  plist_free(root.node);
}

// An application bundle as the fixtures need it.
struct BundleShape {
  std::optional<std::string> bundle;           // CFBundleIdentifier
  Strings url_schemes;                         // CFBundleURLTypes[0].CFBundleURLSchemes
  std::vector<std::string> extension_points;   // one plug-in each, in name order
  Form form = Form::Xml;                       // of the application's own Info.plist
  // The form of every plug-in's Info.plist; the defaults pair an XML application with binary
  // plug-ins, so the default cases cover both forms.
  Form plugin_form = Form::Binary;
};

fs::path make_app(const fs::path& path, const BundleShape& shape) {
  fs::create_directories(path / "Contents");
  plist_t info = plist_new_dict();
  if (shape.bundle) plist_dict_set_item(info, "CFBundleIdentifier", plist_new_string(shape.bundle->c_str()));
  if (!shape.url_schemes.empty()) {
    plist_t schemes = plist_new_array();
    for (const std::string& s : shape.url_schemes) plist_array_append_item(schemes, plist_new_string(s.c_str()));
    plist_t type = plist_new_dict();
    plist_dict_set_item(type, "CFBundleURLSchemes", schemes);
    plist_t types = plist_new_array();
    // A leading non-dictionary entry makes every case with schemes check that such entries are
    // skipped.
    plist_array_append_item(types, plist_new_string("not a dictionary"));
    plist_array_append_item(types, type);
    plist_dict_set_item(info, "CFBundleURLTypes", types);
  }
  write_plist(path / "Contents" / "Info.plist", {info}, shape.form);
  for (std::size_t i = 0; i < shape.extension_points.size(); ++i) {
    // Plug-ins are named Ext0.appex, Ext1.appex and so on; with fewer than ten of them, sorted
    // order matches index order.
    const fs::path plugin = path / "Contents" / "PlugIns" / ("Ext" + std::to_string(i) + ".appex");
    write_plist(plugin / "Contents" / "Info.plist",
                dict({{"NSExtension", dict({{"NSExtensionPointIdentifier", str(shape.extension_points[i])}})}}),
                shape.plugin_form);
  }
  return path;
}

// A std::string, so it can stand among the strings of BundleShape's extension points.
const std::string kProvider(kCredentialProviderPoint);

class PasswordManagersTest : public test_support::StateFixture {
 protected:
  // HOME and the system root both point into the fixture directory, where system_apps_ and
  // user_apps_ are laid out; the previous HOME is kept for TearDown.
  void SetUp() override {
    StateFixture::SetUp();
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
    standin_.paths->set_system_root(dir_ / "root");
    system_apps_ = dir_ / "root" / "Applications";
    user_apps_ = dir_ / "home" / "Applications";
  }
  void TearDown() override {
    if (old_home_) {
      ::setenv("HOME", old_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  // The emit callback records each event under mutex_; events_ is read only after discover
  // returns.
  void discover() {
    find_password_managers(state_, standin_.platform, [this](std::string_view event, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(event, payload);
    });
  }

  Settings capture() { return state().config.lock()->capture; }

  std::optional<std::string> old_home_;
  fs::path system_apps_;
  fs::path user_apps_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

TEST_F(PasswordManagersTest, CredentialProviderRulesOverXmlAndBinaryPropertyLists) {
  struct Case {
    std::string name;
    BundleShape shape;
    std::optional<std::string> found;
  };
  const std::vector<Case> cases{
      {"xml app, binary plug-in", {"com.example.a", {}, {kProvider}, Form::Xml, Form::Binary}, "com.example.a"},
      {"binary app, xml plug-in", {"com.example.b", {}, {kProvider}, Form::Binary, Form::Xml}, "com.example.b"},
      {"provider is the second plug-in", {"com.example.c", {}, {"com.apple.share-services", kProvider}}, "com.example.c"},
      {"other extension only", {"com.example.d", {}, {"com.apple.share-services"}}, std::nullopt},
      {"no plug-ins", {"com.example.e", {}, {}}, std::nullopt},
      {"browser registering https", {"com.example.browser", {"ftp", "https"}, {kProvider}}, std::nullopt},
      {"browser registering http", {"com.example.browser2", {"http"}, {kProvider}}, std::nullopt},
      {"schemes compared by case", {"com.example.f", {"HTTPS", "mailto"}, {kProvider}}, "com.example.f"},
      {"no identifier", {std::nullopt, {}, {kProvider}}, std::nullopt},
  };
  // Each case gets its own bundle named after it. For example, "browser registering https" has the
  // schemes ftp and https and is rejected. "schemes compared by case" has HTTPS and mailto and is
  // found, because schemes compare by case.
  for (const Case& c : cases) {
    const fs::path app = make_app(system_apps_ / (c.name + ".app"), c.shape);
    EXPECT_EQ(has_credential_provider(app), c.found) << c.name;
  }

  // An identifier that is not a string, and an Info.plist that is not one.
  const fs::path numbered = make_app(system_apps_ / "numbered.app", {std::nullopt, {}, {kProvider}});
  // Overwrites the XML Info.plist with one whose identifier is a number, so string_of yields
  // nothing.
  write_plist(numbered / "Contents" / "Info.plist", dict({{"CFBundleIdentifier", num(7)}}), Form::Binary);
  EXPECT_EQ(has_credential_provider(numbered), std::nullopt);
  const fs::path broken = make_app(system_apps_ / "broken.app", {"com.example.broken", {}, {kProvider}});
  test_support::write_file(broken / "Contents" / "Info.plist", "bplist00 garbage");
  EXPECT_EQ(has_credential_provider(broken), std::nullopt);
  // There is no PlugIns folder, so the plug-in check already fails on an empty list.
  EXPECT_EQ(has_credential_provider(system_apps_ / "missing.app"), std::nullopt);
}

TEST_F(PasswordManagersTest, CandidatesComeFromTheFoldersAndOneLevelBelowSorted) {
  for (const char* p : {"Zed.app", "alpha.APP", "Utilities/Keys.app", "Utilities/Deep/Hidden.app", "Utilities/notes.txt",
                        "Tools/B.app", "Tools/A.app", "readme.app.txt"}) {
    fs::create_directories((system_apps_ / p).parent_path());
    if (std::string_view(p).ends_with(".txt")) {
      test_support::write_file(system_apps_ / p, "x");
    } else {
      fs::create_directories(system_apps_ / p);
    }
  }
  fs::create_directories(user_apps_ / "Mine.app");
  fs::create_directories(dir_ / "elsewhere" / "Linked.app");
  fs::create_directory_symlink(dir_ / "elsewhere", system_apps_ / "Linked");

  const std::vector<fs::path> folders{system_apps_, user_apps_, dir_ / "nowhere"};
  // Path order puts uppercase before lowercase, so Zed.app precedes alpha.APP. Deep/Hidden.app is
  // two levels down, and the text files fail the extension test. Linked is followed as a symbolic
  // link, and the missing folder adds nothing.
  const std::vector<fs::path> expected{
      system_apps_ / "Linked" / "Linked.app", system_apps_ / "Tools" / "A.app", system_apps_ / "Tools" / "B.app",
      system_apps_ / "Utilities" / "Keys.app", system_apps_ / "Zed.app",        system_apps_ / "alpha.APP",
      user_apps_ / "Mine.app",
  };
  EXPECT_EQ(candidate_apps(folders), expected);
}

// The table entry installed in the user folder is found by both sources but added once, and the
// other table entry is already offered by default. Browser.app registers https, Far.app is two
// levels down, and Already.app is already ignored, so it is only marked offered. The appended
// order follows discovery: table first, then the sorted scan.
TEST_F(PasswordManagersTest, FoundManagersAreAddedOnceSavedGivenToTheEngineAndAnnounced) {
  // Proton Pass is in the table but not among the defaults; 1Password is both.
  standin_.workspace->install({.bundle = "me.proton.pass.electron", .path = user_apps_ / "Proton Pass.app"});
  standin_.workspace->install({.bundle = "com.1password.1password", .path = system_apps_ / "1Password.app"});
  make_app(user_apps_ / "Proton Pass.app", {"me.proton.pass.electron", {}, {kProvider}});
  make_app(system_apps_ / "Utilities" / "Vault.app", {"com.example.vault", {}, {kProvider}});
  make_app(system_apps_ / "Browser.app", {"com.example.browser", {"https"}, {kProvider}});
  make_app(system_apps_ / "Already.app", {"com.example.already", {}, {kProvider}});
  make_app(system_apps_ / "Deep" / "Deeper" / "Far.app", {"com.example.far", {}, {kProvider}});
  state().config.lock()->capture.ignored_apps.push_back("com.example.already");
  const Settings before = capture();

  discover();

  const Settings after = capture();
  Strings offered = *before.offered_apps;
  offered.insert(offered.end(), {"me.proton.pass.electron", "com.example.already", "com.example.vault"});
  EXPECT_EQ(after.offered_apps, offered);
  Strings ignored = before.ignored_apps;
  ignored.insert(ignored.end(), {"me.proton.pass.electron", "com.example.vault"});
  EXPECT_EQ(after.ignored_apps, ignored) << "an app already ignored is only marked offered";

  EXPECT_EQ(read_config(state().config_path).capture, after) << "the whole record is saved";
  EXPECT_EQ(engine()->settings.ignored_apps, ignored) << "the next copies are ignored at once";
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].first, "tavo://config");
  EXPECT_EQ(events_[0].second, config_to_json(state().config.copy()));

  // The user takes Proton Pass off the list; later starts leave it off.
  std::erase(state().config.lock()->capture.ignored_apps, "me.proton.pass.electron");
  // Removing the file lets the second run show, by the file's absence, that nothing was saved.
  fs::remove(state().config_path);
  discover();
  // The bundle is still on the offered list, so the second run does not put it back on the ignored
  // list.
  EXPECT_EQ(std::ranges::count(capture().ignored_apps, "me.proton.pass.electron"), 0);
  EXPECT_EQ(events_.size(), 1u) << "nothing new: no event";
  EXPECT_FALSE(fs::exists(state().config_path)) << "nothing new: no save";
}

TEST_F(PasswordManagersTest, AbsentOfferedListStartsEmpty) {
  // The absent offered list is created holding only the newly found bundle.
  state().config.lock()->capture.offered_apps.reset();
  make_app(system_apps_ / "Vault.app", {"com.example.vault", {}, {kProvider}});
  discover();
  EXPECT_EQ(capture().offered_apps, Strings{"com.example.vault"});
  EXPECT_EQ(events_.size(), 1u);
}

TEST_F(PasswordManagersTest, FailedSaveStillUpdatesTheEngineAndAnnounces) {
  test_support::write_file(dir_ / "file", "x");
  // The config path lies under a regular file, so the save must fail; the engine moves from the
  // old state into the new one.
  state_ = std::make_shared<AppState>(AppStateInit{
      .config_path = dir_ / "file" / "config.json",
      .file_keys = keys_,
      .history_engine = std::move(*engine()),
  });
  make_app(system_apps_ / "Vault.app", {"com.example.vault", {}, {kProvider}});

  discover();

  EXPECT_EQ(std::ranges::count(engine()->settings.ignored_apps, "com.example.vault"), 1);
  EXPECT_EQ(events_.size(), 1u);
}

// With no bundles in the fixture nothing is found, so the early return leaves no event and no
// config file.
TEST_F(PasswordManagersTest, NothingFoundSavesNothingAndAnnouncesNothing) {
  discover();
  EXPECT_TRUE(events_.empty());
  EXPECT_FALSE(fs::exists(state().config_path));
}

}  // namespace
}  // namespace tavo
