#pragma once
// Test-only: the windows' fixture (a HOME of its own, the stand-in
// platform, a registered state, a shell that records events) with a
// loopback server playing the maker's service and the update server, a
// signing key of the tests' own, an installed bundle in the stand-in's
// Applications folder and the UpdatesApp over all of it, with short
// time-outs.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <chrono>
#include <utility>
#include <vector>

#include "desktop/state/temp_dir_for_tests.h"
#include "desktop/ui/ui_fixture_for_tests.h"
#include "desktop/updates/testing/loopback_server.h"
#include "desktop/updates/testing/update_fixtures.h"
#include "desktop/updates/updates_app.h"

namespace tavo::test_support {

class UpdatesFixture : public UiFixture {
 protected:
  UpdatesFixture()
      : server_([this](const LoopbackRequest& request) { return answer(request); }) {
    auto settings = std::make_shared<UpdateSettings>();
    settings->identifier = "ch.delmora.tavo";
    settings->version_text = "1.3.2";
    settings->service_base_url = server_.origin();
    settings->download_origin = server_.origin();
    settings->updater.endpoints = {server_.origin() + "/stable/latest.json?target={{target}}-{{arch}}"};
    settings->updater.pubkey = key_.pubkey_setting();
    settings->updater.current_version = "1.3.2";
    // A stall limit as long as the program's: on a busy machine a healthy
    // answer can leave a second without a byte. Tests of a stalled server
    // shorten it for the fetch that stalls.
    settings->updater.manifest_timeouts = {2'000, 5'000, 30};
    settings->updater.download_timeouts = {2'000, 0, 30};
    settings_ = settings;
    bundle_ = home_.path() / "Applications/Tavo.app";
    std::filesystem::create_directories(bundle_ / "Contents");
    write_file(bundle_ / "Contents/old-version", "1.3.2");
  }

  UpdatesApp updates() {
    UpdatesApp app;
    app.state = state_;
    app.platform = s_.platform;
    app.settings = settings_;
    app.emit = [this](std::string_view event, const nlohmann::ordered_json& payload) {
      hook("emit", std::string(event) + " " + payload.dump());
    };
    app.open_address = [this](std::string_view address) { hook("open", std::string(address)); };
    return app;
  }

  // Moves the clock to a background thread's wake-up and waits until the
  // thread has done its step and begun its next sleep (each sleep is one
  // recorded wait whose deadline is fixed before it is recorded).
  void advance_to_wake(std::int64_t ms) {
    const std::size_t sleeps = s_.recorder->count("clock.wait_until");
    s_.clock->advance(ms);
    for (int i = 0; i < 1000 && s_.recorder->count("clock.wait_until") == sleeps; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(s_.recorder->count("clock.wait_until"), sleeps);
  }

  // The payloads sent with `event`, oldest first.
  std::vector<nlohmann::ordered_json> events(std::string_view event) {
    std::vector<nlohmann::ordered_json> out;
    const std::string prefix = std::string(event) + " ";
    for (const std::string& detail : hook_details("emit")) {
      if (detail.starts_with(prefix)) out.push_back(nlohmann::ordered_json::parse(detail.substr(prefix.size())));
    }
    return out;
  }

  // The manifest announces `version` with `package` at the server (or at
  // `url`), signed as given.
  void offer(std::string version, std::string package, std::string signature, std::string notes = "Fixes.",
             std::string url = {}) {
    if (url.empty()) url = server_.origin() + "/download/Tavo.app.tar.gz";
    nlohmann::ordered_json manifest;
    manifest["version"] = version;
    manifest["notes"] = notes;
    manifest["pub_date"] = "2024-01-01T00:00:00Z";
    manifest["platforms"]["darwin-x86_64"] = {{"url", std::move(url)},
                                              {"signature", std::move(signature)}};
    LoopbackReply manifest_reply;
    manifest_reply.body = manifest.dump();
    LoopbackReply package_reply;
    package_reply.headers = {{"Content-Type", "application/octet-stream"}};
    package_reply.body = std::move(package);
    std::lock_guard lock(replies_mutex_);
    manifest_ = std::move(manifest_reply);
    package_ = std::move(package_reply);
  }
  // A well-signed package of a new bundle for `version`.
  std::string offer_good(std::string version) {
    std::string package = new_bundle_package(version);
    offer(version, package, key_.signature(package, signed_for(version)));
    return package;
  }
  static std::string new_bundle_package(std::string_view version) {
    // Enough incompressible bytes for the download to come in many pieces.
    std::string binary(200'000, '\0');
    randombytes_buf(binary.data(), binary.size());
    return make_package({{"Tavo.app/Contents/Info.plist", "<plist>" + std::string(version) + "</plist>"},
                         {"Tavo.app/Contents/MacOS/tavo", binary}});
  }
  // Changes the updater's settings for what follows.
  void change_updater(const std::function<void(UpdaterConfig&)>& change) {
    auto settings = std::make_shared<UpdateSettings>(*settings_);
    change(settings->updater);
    settings_ = settings;
  }
  void set_manifest_reply(LoopbackReply reply) {
    std::lock_guard lock(replies_mutex_);
    manifest_ = std::move(reply);
  }
  void set_package_reply(LoopbackReply reply) {
    std::lock_guard lock(replies_mutex_);
    package_ = std::move(reply);
  }
  void set_policy_reply(LoopbackReply reply) {
    std::lock_guard lock(replies_mutex_);
    policy_ = std::move(reply);
  }

  LoopbackReply answer(const LoopbackRequest& request) {
    std::lock_guard lock(replies_mutex_);
    if (request.target.starts_with("/stable/latest.json")) return manifest_;
    if (request.target.starts_with("/download/")) return package_;
    if (request.target.starts_with("/v1/update-policy")) return policy_;
    LoopbackReply missing;
    missing.status = 404;
    missing.reason = "Not Found";
    return missing;
  }

  TestSigningKey key_;
  std::mutex replies_mutex_;
  LoopbackReply manifest_{.status = 204, .reason = "No Content"};
  LoopbackReply package_{.status = 404, .reason = "Not Found"};
  LoopbackReply policy_{.body = R"({"min_version":null,"required_from":null,"reason":""})"};
  LoopbackServer server_;  // after the replies it reads
  std::shared_ptr<const UpdateSettings> settings_;
  std::filesystem::path bundle_;
};

}  // namespace tavo::test_support
