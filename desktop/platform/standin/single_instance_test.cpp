/*
 * Tests the hand-over over a real abstract socket. The fixture claims a fresh name as primary with
 * Heard's callback. Each test then launches a second SingleInstance or writes raw bytes as a peer,
 * and waits on Heard for what the listener thread delivered.
 */
#include "desktop/platform/standin/single_instance.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>

namespace tavo {
namespace {

// What the running instance heard, waited for with a bound.
class Heard {
 public:
  // Runs on the primary's listener thread; a later launch overwrites one not yet taken.
  std::function<void(SecondLaunch)> callback() {
    return [this](SecondLaunch launch) {
      const std::lock_guard lock(mutex_);
      launch_ = std::move(launch);
      changed_.notify_all();
    };
  }
  std::optional<SecondLaunch> take() {
    std::unique_lock lock(mutex_);
    // Waits up to five seconds, and on timeout returns the empty optional, which the tests'
    // ASSERT_TRUE turns into a failure. Taking clears the slot, so the next wait sees only a new
    // launch.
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

// A peer that speaks the hand-over by hand.
bool send_raw(const std::string& name, const std::string& bytes) {
  socklen_t len = 0;
  const sockaddr_un addr = single_instance_address(name, len);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Connects and sends once; success means every byte went out in that single call.
  const bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0 &&
                    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return sent;
}

// A running instance of a name of its own.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // libsodium is initialised before single_instance_address hashes the name.
    ASSERT_GE(sodium_init(), 0);
    ASSERT_EQ(primary_.claim(name_, {}, heard_.callback()), InstanceRole::kPrimary);
  }

  // The process id and a random number keep concurrent runs from meeting in the abstract
  // namespace, which processes share.
  const std::string name_ =
      "single-instance-test-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}());
  Heard heard_;
  SingleInstance primary_;
};

TEST_F(SingleInstanceTest, ASecondLaunchHandsOverItsArgumentsAndFolder) {
  SingleInstance second;
  // The non-ASCII argument checks that text survives the JSON round trip unchanged; the second
  // launch passes no callback because it never listens.
  ASSERT_EQ(second.claim(name_, {{"--settings", "é"}, "/tmp"}, nullptr), InstanceRole::kHandedOver);
  const auto launch = heard_.take();
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->args, (std::vector<std::string>{"--settings", "é"}));
  EXPECT_EQ(launch->cwd, "/tmp");
}

TEST_F(SingleInstanceTest, AHandOverThatIsNotOneWholeObjectCarriesNothingButStillCounts) {
  const std::string whole = R"({"args":["--x"],"cwd":"/"})";
  const std::string cases[] = {
      whole + std::string("\0junk", 5),  // the plain reader stops at the NUL and takes the object
      whole + std::string(1, '\0'),
      whole + R"({"args":["--y"]})",
      R"({"args":["--x"],"args":["--y"],"cwd":"/"})",
  };
  // Each malformed message still yields a launch, with no arguments and an empty folder.
  for (const std::string& bytes : cases) {
    ASSERT_TRUE(send_raw(name_, bytes));
    const auto launch = heard_.take();
    ASSERT_TRUE(launch) << bytes;
    EXPECT_TRUE(launch->args.empty()) << bytes;
    EXPECT_EQ(launch->cwd, "") << bytes;
  }
  // A well-formed message afterwards confirms the listener kept serving after the malformed ones.
  ASSERT_TRUE(send_raw(name_, whole));
  const auto launch = heard_.take();
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->args, std::vector<std::string>{"--x"});
}

}  // namespace
}  // namespace tavo
