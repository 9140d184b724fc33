/*
 * Finds and installs a signed update for the installed application bundle. check_manifest tries
 * each configured endpoint in turn; check_one fills the endpoint's placeholders, fetches and
 * parses the manifest, and reports an update only when its version is newer than the running one.
 * download_and_install checks the key, the signature and its trusted comment before it touches the
 * disk. It then downloads into a staging folder beside the bundle, checks the bytes, unpacks them
 * and swaps the bundles. StagingFolder's destructor removes that folder on every return unless
 * keep() was called.
 */
#include "desktop/updates/installer.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "desktop/state/io_error.h"
#include "desktop/state/log.h"
#include "desktop/state/semver.h"
#include "desktop/updates/bundle_swap.h"
#include "desktop/updates/manifest.h"
#include "desktop/updates/minisign.h"

namespace tavo {
namespace {

// Largest manifest body asked for: 1 << 20 = 1048576 bytes, far below the package cap.
constexpr std::size_t kMaxManifestBytes = 1 << 20;

// Replaces every occurrence of `name` in `text` with `value`; with no occurrence the text comes
// back unchanged.
std::string fill(std::string text, std::string_view name, std::string_view value) {
  // The next search starts after the inserted value, so a value that itself contains `name` is not
  // expanded again and cannot loop.
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
  return text;
}

// One manifest attempt. A transport, status or parse failure is an error, which lets
// check_manifest move on to the next endpoint. "Nothing newer" is a success holding no update,
// which ends the search.
std::expected<std::optional<PendingUpdate>, std::string> check_one(const UpdaterConfig& config, const SemVer& running,
                                                                   const std::string& endpoint) {
  HttpRequest request;
  // For example "/{{target}}/{{arch}}" with target "darwin" and arch "x86_64" becomes
  // "/darwin/x86_64"; each placeholder is filled in every place it appears.
  request.url = fill(fill(fill(endpoint, "{{target}}", config.target), "{{arch}}", config.arch), "{{current_version}}",
                     config.current_version);
  request.headers = {"Accept: application/json"};
  request.timeouts = config.manifest_timeouts;
  request.max_body = kMaxManifestBytes;
  auto answer = http_send(request);
  if (!answer) return std::unexpected("the update manifest could not be fetched: " + answer.error());
  // The server's way of saying that nothing newer exists.
  if (answer->status == 204) return std::nullopt;
  // Any status outside 200..299 other than 204 is a failure, reported with its status text.
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected("the update manifest could not be fetched: status " +
                           status_text(answer->status, answer->reason));
  }
  // A response cut short is refused rather than parsed as a partial manifest.
  if (!answer->body_complete) return std::unexpected("the update manifest could not be fetched: " + answer->body_error);

  // The target key joins target and arch with a dash, e.g. "darwin-x86_64", which is the key
  // looked up under "platforms".
  auto manifest = parse_manifest(answer->body, config.target + "-" + config.arch);
  if (!manifest) return std::unexpected(manifest.error());
  const auto offered = parse_semver(manifest->version);
  // An offered version that does not parse, or is equal or older, means no update, not an error.
  if (!offered || compare_semver(*offered, running) != std::strong_ordering::greater) return std::nullopt;
  return PendingUpdate{manifest->version, manifest->notes, manifest->url, manifest->signature};
}

// A folder beside the installed bundle (so renames stay on its volume),
// removed with everything in it when the installation ends either way.
class StagingFolder {
 public:
  // Creates the bundle's parent folder first, so the unique folder can be made even before
  // anything is installed there.
  static std::expected<StagingFolder, std::string> beside(const std::filesystem::path& bundle) {
    std::error_code ec;
    std::filesystem::create_directories(bundle.parent_path(), ec);
    if (ec) return std::unexpected("the update could not be prepared: " + IoError::from_errno(ec.value()).message);
    // mkdtemp rewrites the trailing XXXXXX of this writable buffer in place. That gives a hidden,
    // unique name such as ".App.app.update-" plus six characters, in the bundle's own folder.
    std::string name = (bundle.parent_path() / ("." + bundle.filename().string() + ".update-XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) {
      return std::unexpected("the update could not be prepared: " + IoError::from_errno(errno).message);
    }
    return StagingFolder(name);
  }
  // Clearing the source's path means only the moved-to object removes the folder. An empty path
  // makes the destructor do nothing.
  StagingFolder(StagingFolder&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  StagingFolder& operator=(StagingFolder&&) = delete;
  // Removal errors are swallowed into `ec`: a destructor must not throw, and a failed cleanup does
  // not change the result already returned.
  ~StagingFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  // Leaves the folder in place when the installation ends.
  void keep() { path_.clear(); }

 private:
  explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// fclose's result is dropped here, which is why download flushes explicitly and checks that before
// it reports success.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Streams the package to `into` piece by piece rather than holding it in memory. Failures inside
// the callback are kept in local_failure and reported after http_send returns.
std::expected<void, std::string> download(const UpdaterConfig& config, const PendingUpdate& update,
                                          const std::filesystem::path& into, const DownloadProgress& progress) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(into.c_str(), "wb"));
  if (!file) return std::unexpected("the update could not be saved: " + IoError::from_errno(errno).message);
  std::uint64_t received = 0;
  std::optional<std::string> local_failure;

  HttpRequest request;
  request.url = update.download_url;
  request.headers = {"Accept: application/octet-stream"};
  request.timeouts = config.download_timeouts;
  // Written as `piece.size() > max - received` so the sum never overflows; `received` never
  // exceeds the cap, so the subtraction cannot wrap. With the default cap of 1 << 30 bytes, a
  // server announcing 2^30 + 1 bytes is refused on the first piece.
  request.on_piece = [&](std::string_view piece, std::optional<std::uint64_t> total) {
    // A length announced beyond the cap ends the download at once.
    if (piece.size() > config.max_package_bytes - received || total.value_or(0) > config.max_package_bytes) {
      local_failure = fmt::format("the update package is larger than {} bytes", config.max_package_bytes);
      return false;
    }
    // A short write (disk full, for instance) stops the transfer with the errno text.
    if (std::fwrite(piece.data(), 1, piece.size(), file.get()) != piece.size()) {
      local_failure = "the update could not be saved: " + IoError::from_errno(errno).message;
      return false;
    }
    received += piece.size();
    // Progress gets the piece length, not the running total; the caller sums it if needed.
    if (progress) progress(piece.size(), total);
    return true;
  };
  auto answer = http_send(request);
  if (!answer) return std::unexpected("the update could not be downloaded: " + answer.error());
  // A bad status is reported before any local failure, so an error page is described by its status
  // rather than by what writing it did.
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected(fmt::format(fmt::runtime(kDownloadStatusError), status_text(answer->status, answer->reason)));
  }
  if (local_failure) return std::unexpected(*local_failure);
  if (!answer->body_complete) return std::unexpected("the update could not be downloaded: " + answer->body_error);
  // The flush surfaces buffered write errors now. verify_file reads the file by its path
  // afterwards, and the closer ignores fclose's result.
  if (std::fflush(file.get()) != 0) {
    return std::unexpected("the update could not be saved: " + IoError::from_errno(errno).message);
  }
  return {};
}

// Both texts must parse as semantic versions. An unparsable signed version therefore never matches
// and refuses the update.
bool same_version(std::string_view a, std::string_view b) {
  const auto left = parse_semver(a);
  const auto right = parse_semver(b);
  if (!left || !right) return false;
  return compare_semver(*left, *right) == std::strong_ordering::equal;
}

}  // namespace

// Configuration errors (no endpoint, bad key, unparsable running version) are reported before any
// request is made.
std::expected<std::optional<PendingUpdate>, std::string> check_manifest(const UpdaterConfig& config) {
  if (config.endpoints.empty()) return std::unexpected(std::string("the updater has no manifest address"));
  // The key is only parsed here, not kept, so a broken key fails the check instead of a later
  // installation.
  if (auto key = parse_minisign_key(config.pubkey); !key) return std::unexpected(key.error());
  const auto running = parse_semver(config.current_version);
  if (!running) return std::unexpected(std::string("the running version is not a semantic version"));
  std::string last_error;
  // Endpoints are tried in order, and any success ends the search, whether or not it found an
  // update. Since the list is not empty, last_error holds the final endpoint's failure when all
  // fail.
  for (const std::string& endpoint : config.endpoints) {
    auto found = check_one(config, *running, endpoint);
    if (found) return found;
    last_error = found.error();
  }
  return std::unexpected(last_error);
}

// Every check that needs no download comes first, so a bad signature or mismatched version refuses
// the update with no folder created. Once the staging folder exists, each early return removes it
// through its destructor.
std::expected<std::filesystem::path, std::string> download_and_install(const UpdaterConfig& config,
                                                                       const PendingUpdate& update, AppBundle& app,
                                                                       const DownloadProgress& progress) {
  const auto key = parse_minisign_key(config.pubkey);
  if (!key) return std::unexpected(key.error());
  const auto signature = parse_minisign_signature(update.signature);
  if (!signature) return std::unexpected(signature.error());
  // The trusted comment first: it is checked without the package, and it
  // must name the version this update was announced as.
  if (auto trusted = verify_trusted_comment(*key, *signature); !trusted) return std::unexpected(trusted.error());
  // The version is read only after the global signature has been checked, so it is the signer's
  // text and not the manifest's.
  const auto version = signed_version(*signature);
  if (!version) return std::unexpected(std::string(kNoSignedVersion));
  if (!same_version(*version, update.version)) {
    return std::unexpected(fmt::format("the update was signed for version {}, not for the announced {}", *version,
                                       update.version));
  }

  auto bundle = app.bundle_path();
  if (!bundle) return std::unexpected("the installed application cannot be found: " + bundle.error().message);
  // Staging beside the bundle keeps the final swap on the same volume.
  auto staging = StagingFolder::beside(*bundle);
  if (!staging) return std::unexpected(staging.error());
  const std::filesystem::path package = staging->path() / "package.tar.gz";
  if (auto downloaded = download(config, update, package, progress); !downloaded) {
    return std::unexpected(downloaded.error());
  }
  // The package is checked against the signature before anything is unpacked from it.
  if (auto checked = verify_file(*key, *signature, package); !checked) return std::unexpected(checked.error());

  const std::filesystem::path unpacked = staging->path() / "unpacked";
  std::error_code ec;
  std::filesystem::create_directory(unpacked, ec);
  if (ec) return std::unexpected("the update could not be prepared: " + IoError::from_errno(ec.value()).message);
  auto done = unpack_package(package, unpacked);
  if (!done) return std::unexpected(done.error());
  // unpacked_bundle picks the new bundle out of what was unpacked; its failure ends the
  // installation with the staging folder removed.
  auto fresh = unpacked_bundle(*done);
  if (!fresh) return std::unexpected(fresh.error());
  const std::filesystem::path previous = staging->path() / "previous.app";
  // The old bundle is to be moved to previous.app inside the staging folder, so on success it is
  // removed with that folder.
  if (auto replaced = replace_bundle(app, *fresh, *bundle, previous); !replaced) {
    if (replaced.error().previous_aside) {
      // The folder holds the only copy of the application now.
      staging->keep();
      // Only the package and the unpacked files are removed, so the kept folder holds just the
      // previous application; errors here are ignored.
      std::filesystem::remove(package, ec);
      std::filesystem::remove_all(unpacked, ec);
      log_message(fmt::format("the previous application was left at {}", previous.string()));
      // The user has to find it: the log alone would hide where.
      return std::unexpected(
          fmt::format("{}; the previous application was kept at {}", replaced.error().message, previous.string()));
    }
    return std::unexpected(replaced.error().message);
  }
  // On success the path is the same place the old bundle occupied.
  return *bundle;
}

}  // namespace tavo
