// The hand-over between portalhop and portalkey on its own: real sockets in a private folder.
#include "platform/browser/callback_relay.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace platform::browser {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh directory from mkdtemp to serve as the runtime directory. It is removed
// with everything in it afterwards, so sockets and the relay folder never carry over between
// tests.
class RuntimeDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/relay-test-XXXXXX";
    // mkdtemp fills in the six X's in place, so pattern itself becomes the folder's path.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  // Builds the layout the tests expect the relay to use: the runtime dir, then the relay folder,
  // then the scheme as the file name. Callers pass the scheme already lower-cased.
  std::string socketPath(const std::string& scheme) { return dir + "/" + kRelayFolderName + "/" + scheme; }

  // What a sender gets back for raw bytes: the listener's one-byte answer, '-' for none.
  char rawSend(CallbackListener& listener, const std::string& scheme, const std::string& bytes,
               std::optional<std::string>* taken) {
    // Connects by hand instead of through sendCallback, so the test controls every byte the
    // listener sees.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath(scheme).c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Sending runs on its own thread because acceptOne reads on this one. A large payload could
    // fill the socket buffer and block send until the listener reads or stops reading.
    std::thread sender([&] {
      std::size_t sent = 0;
      while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // refused before all was read
        sent += static_cast<std::size_t>(n);
      }
      // Half-closing tells the listener the URL is complete while keeping the read side open for
      // its answer.
      shutdown(fd, SHUT_WR);
    });
    *taken = listener.acceptOne();
    sender.join();
    char answer = '-';
    // A connection that closes without a byte keeps the '-' marker. That way a listener that drops
    // the sender is told apart from one that answers 'y' or 'n'.
    if (recv(fd, &answer, 1, 0) != 1) answer = '-';
    close(fd);
    return answer;
  }

  std::string dir;
};

// Per the cases: letters are lower-cased, and '+', '-' and '.' are kept after a leading letter. An
// empty scheme, a leading digit, a space, a slash or ".." gives no scheme.
TEST(RelayNames, SchemesAreLowerCasedAndCheckedAsURISchemes) {
  const struct {
    const char* given;
    std::optional<std::string> expected;
  } cases[] = {{"MyApp", "myapp"}, {"a+b-c.d9", "a+b-c.d9"}, {"", std::nullopt}, {"9app", std::nullopt},
               {"my app", std::nullopt}, {"my/app", std::nullopt}, {"..", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(normalizedScheme(c.given), c.expected) << c.given;
}

TEST(RelayNames, SocketPathsNeedAnAbsoluteRuntimeDirAndMustFit) {
  EXPECT_EQ(relaySocketPath("/run/user/1000", "MyApp"), "/run/user/1000/deskhand-portalkey/myapp");
  EXPECT_EQ(relaySocketPath("", "myapp"), std::nullopt);
  EXPECT_EQ(relaySocketPath("run/user", "myapp"), std::nullopt);
  // A 100-character scheme makes the path too long for a Unix socket address, so no path is
  // returned.
  EXPECT_EQ(relaySocketPath("/run/user/1000", std::string(100, 'a')), std::nullopt);
}

TEST_F(RuntimeDir, TheURLArrivesExactlyAsSentWhateverTheCaseOfItsScheme) {
  CallbackListener listener;
  // The sender below uses "MYAPP" in upper case, and the two still meet at the lower-cased name.
  ASSERT_EQ(listener.listen(dir, "MyApp"), CallbackListener::Claim::listening);
  // owner_all is 0700, so only the owner may enter the relay folder.
  EXPECT_EQ(fs::status(dir + "/" + kRelayFolderName).permissions(), fs::perms::owner_all);
  const std::string url = "MYAPP://cb?code=a%20b&state=x#frag";
  std::string detail;
  std::thread sender([&] { EXPECT_EQ(sendCallback(dir, url, &detail), SendResult::delivered) << detail; });
  // The listening socket does not block: poll it as the event loop would, for at most 10 s.
  std::optional<std::string> taken;
  // The assignment inside the condition ends the loop at the first accepted URL. Each empty poll
  // sleeps 1 ms.
  for (int i = 0; i < 10000 && !(taken = listener.acceptOne()); ++i) usleep(1000);
  sender.join();
  EXPECT_EQ(taken, url);
}

TEST_F(RuntimeDir, RefusedHandOversLeaveTheListenerWaiting) {
  CallbackListener listener;
  ASSERT_EQ(listener.listen(dir, "myapp"), CallbackListener::Claim::listening);
  const struct {
    const char* what;
    std::string bytes;
  } refused[] = {{"another scheme", "otherapp://cb"},
                 {"too long", "myapp://cb?" + std::string(kMaxCallbackBytes, 'x')},
                 {"nothing", ""},
                 {"no scheme", "cb?code=1"}};
  for (const auto& c : refused) {
    std::optional<std::string> taken;
    // The same listener is reused for every round, so each refusal is also checked to leave it
    // able to accept the next connection.
    EXPECT_EQ(rawSend(listener, "myapp", c.bytes, &taken), 'n') << c.what;
    EXPECT_EQ(taken, std::nullopt) << c.what;
  }
  std::optional<std::string> taken;
  // After four refusals the listener still takes a good URL and answers 'y'.
  EXPECT_EQ(rawSend(listener, "myapp", "myapp://cb?code=1", &taken), 'y');
  EXPECT_EQ(taken, "myapp://cb?code=1");
}

TEST_F(RuntimeDir, OneListenerPerSchemeAndAStaleSocketIsReplaced) {
  CallbackListener first;
  ASSERT_EQ(first.listen(dir, "myapp"), CallbackListener::Claim::listening);
  CallbackListener second;
  // Claims ignore case: "MYAPP" collides with the existing "myapp" listener and gets busy, while a
  // different scheme gets its own socket.
  EXPECT_EQ(second.listen(dir, "MYAPP"), CallbackListener::Claim::busy);
  CallbackListener other;
  EXPECT_EQ(other.listen(dir, "otherapp"), CallbackListener::Claim::listening);

  // A listener that was killed leaves its socket; nobody answers there.
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketPath("gone").c_str());
  // bind alone creates the socket file. Closing it without calling listen leaves a file that
  // refuses connections.
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(stale);
  std::string detail;
  // Such a file counts as nobodyWaiting rather than failed, and a new listener takes the path over
  // instead of reporting busy.
  EXPECT_EQ(sendCallback(dir, "gone://x", &detail), SendResult::nobodyWaiting);
  CallbackListener replacing;
  EXPECT_EQ(replacing.listen(dir, "gone"), CallbackListener::Claim::listening);
}

TEST_F(RuntimeDir, NobodyWaitingBeforeAndAfterAndNothingLeftBehind) {
  std::string detail;
  EXPECT_EQ(sendCallback(dir, "myapp://cb", &detail), SendResult::nobodyWaiting);
  // The detail names the scheme with its colon.
  EXPECT_NE(detail.find("no sign-in is waiting for myapp:"), std::string::npos) << detail;
  {
    CallbackListener listener;
    ASSERT_EQ(listener.listen(dir, "myapp"), CallbackListener::Claim::listening);
    EXPECT_TRUE(fs::exists(socketPath("myapp")));
  }
  // Destroying the listener removed its socket and the relay folder, leaving the runtime dir
  // empty.
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_EQ(sendCallback(dir, "myapp://cb", &detail), SendResult::nobodyWaiting);
  // An empty runtime dir, or a URL with no scheme, is a failure rather than nobodyWaiting.
  EXPECT_EQ(sendCallback("", "myapp://cb", &detail), SendResult::failed);
  EXPECT_EQ(sendCallback(dir, "no scheme", &detail), SendResult::failed);
}

TEST_F(RuntimeDir, AFolderOthersCanEnterIsNotUsed) {
  const std::string folder = dir + "/" + kRelayFolderName;
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // mkdir's mode is reduced by the umask; chmod then sets 0755 exactly, so the group and others
  // can enter.
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  CallbackListener listener;
  // An existing relay folder with those rights makes listen report unavailable.
  EXPECT_EQ(listener.listen(dir, "myapp"), CallbackListener::Claim::unavailable);
}

}  // namespace
}  // namespace platform::browser
