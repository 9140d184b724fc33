/*
 * Reads the update code's two data-folder files whole, in binary mode. Any unreadable, unparsable
 * or unsuitable content yields the default rather than an error.
 */
#include "desktop/app/run_setup_files.h"

#include <fstream>
#include <iterator>

#include "desktop/platform/strict_json.h"
#include "desktop/state/semver.h"

namespace tavo {

namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only bad() is checked, since reaching the end of the file is the normal way this read stops.
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

Policy read_stored_policy(const std::filesystem::path& data_dir) {
  const auto bytes = read_file(data_dir / kPolicyFileName);
  if (!bytes) return {};
  auto policy = parse_policy(*bytes);
  return policy ? *policy : Policy{};
}

std::optional<std::string> read_found_version(const std::filesystem::path& data_dir,
                                              std::string_view running_version) {
  const auto bytes = read_file(data_dir / kFoundVersionFileName);
  if (!bytes) return std::nullopt;
  // The strict reader, since the plain one stops at a NUL byte and would take
  // a version followed by anything at all.
  const auto doc = parse_strict_json(*bytes);
  if (!doc || !doc->is_string()) return std::nullopt;
  const auto running = parse_semver(running_version);
  // An unparsable running version, such as "dev", means that no version is found.
  if (!running) return std::nullopt;
  const auto& text = doc->get_ref<const std::string&>();
  // The limit applies to the decoded string, not to the file with its quotes and white space.
  if (text.size() > kMaxFoundVersionBytes) return std::nullopt;
  const auto found = parse_semver(text);
  // Only a strictly newer version passes: with 1.2.3 running, "1.2.3" and "1.2.3-rc.1" both yield
  // nothing.
  if (!found || compare_semver(*found, *running) != std::strong_ordering::greater) return std::nullopt;
  return text;
}

}  // namespace tavo
