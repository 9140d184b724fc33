#include "desktop/platform/standin/single_instance.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>

namespace tavo {
namespace {

// What the running instance heard, waited for with a bound.
class Heard {
 public:
  std::function<void(SecondLaunch)> callback() {
    return [this](SecondLaunch launch) {
      const std::lock_guard lock(mutex_);
      launch_ = std::move(launch);
      changed_.notify_all();
    };
  }
  std::optional<SecondLaunch> take() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [this] { return launch_.has_value(); });
    auto launch = std::move(launch_);
    launch_.reset();
    return launch;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<SecondLaunch> launch_;
};

// A peer that speaks the hand-over by hand: the socket's name is the
// instance name's 16-byte BLAKE2b digest in hex, in the abstract namespace.
bool send_raw(const std::string& name, const std::string& bytes) {
  unsigned char digest[16];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(name.data()), name.size(), nullptr, 0);
  char hex[33];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  const std::string path = std::string("tavo-single-instance-") + hex;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, path.data(), path.size());
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0 &&
                    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return sent;
}

std::string unique_name() {
  return "single-instance-test-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}());
}

TEST(SingleInstance, ASecondLaunchHandsOverItsArgumentsAndFolder) {
  ASSERT_GE(sodium_init(), 0);
  const std::string name = unique_name();
  Heard heard;
  SingleInstance primary;
  ASSERT_EQ(primary.claim(name, {}, heard.callback()), InstanceRole::kPrimary);
  SingleInstance second;
  ASSERT_EQ(second.claim(name, {{"--settings", "é"}, "/tmp"}, nullptr), InstanceRole::kHandedOver);
  const auto launch = heard.take();
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->args, (std::vector<std::string>{"--settings", "é"}));
  EXPECT_EQ(launch->cwd, "/tmp");
}

TEST(SingleInstance, AHandOverThatIsNotOneWholeObjectCarriesNothingButStillCounts) {
  ASSERT_GE(sodium_init(), 0);
  const std::string name = unique_name();
  Heard heard;
  SingleInstance primary;
  ASSERT_EQ(primary.claim(name, {}, heard.callback()), InstanceRole::kPrimary);
  const std::string whole = R"({"args":["--x"],"cwd":"/"})";
  const std::string cases[] = {
      whole + std::string("\0junk", 5),  // the plain reader stops at the NUL and takes the object
      whole + std::string(1, '\0'),
      whole + R"({"args":["--y"]})",
      R"({"args":["--x"],"args":["--y"],"cwd":"/"})",
  };
  for (const std::string& bytes : cases) {
    ASSERT_TRUE(send_raw(name, bytes));
    const auto launch = heard.take();
    ASSERT_TRUE(launch) << bytes;
    EXPECT_TRUE(launch->args.empty()) << bytes;
    EXPECT_EQ(launch->cwd, "") << bytes;
  }
  ASSERT_TRUE(send_raw(name, whole));
  const auto launch = heard.take();
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->args, std::vector<std::string>{"--x"});
}

}  // namespace
}  // namespace tavo
