/*
 * Passes one callback URL from a sender to a listener over a per-scheme Unix socket. A listener
 * calls listen, which claims the socket path under a folder lock, then calls acceptOne for each
 * pending connection. acceptOne checks the peer's user, the size and the scheme, and answers one
 * byte. close removes the socket and, if it is empty, the folder. The sender, sendCallback, checks
 * the URL, connects, checks the peer, writes, closes its writing side and waits for the answer
 * byte.
 */
#include "platform/browser/callback_relay.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::browser {
namespace {

constexpr char kAccepted = 'y';
constexpr char kRefused = 'n';
// A sender writes its URL at once; one that stalls must not hold up the sign-in for long.
constexpr int kReadTimeoutSeconds = 2;
// How long a sender waits for the listener's answer.
constexpr int kAnswerTimeoutSeconds = 10;

// A scheme's first character must be a letter; the later ones may also be digits, "+", "-" or ".".
bool isSchemeChar(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The path is copied with its terminating NUL, so it must be strictly shorter than sun_path.
std::optional<sockaddr_un> addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// A failed credentials query counts as a different user.
bool peerIsUs(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == getuid();
}

// Both directions get the limit; a failure to set it is ignored.
void setTimeouts(int fd, int seconds) {
  timeval limit{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. A zero-byte send counts
    // as failure.
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// 0 when a connection was made (its descriptor in *out), otherwise the errno of connect.
int connectTo(const std::string& path, int* out) {
  const auto address = addressOf(path);
  if (!address) return ENAMETOOLONG;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  *out = fd;
  return 0;
}

// The folder is ours alone: a directory, owned by us, closed to everyone else.
bool folderIsPrivate(const std::string& folder) {
  struct stat info {};
  // lstat does not follow a symlink, so a link at the folder's path fails the S_ISDIR test.
  if (lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

}  // namespace

// For example, "MyApp" becomes "myapp", while "1app" and "my app" give nothing.
std::optional<std::string> normalizedScheme(std::string_view scheme) {
  if (scheme.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    const char c = scheme[i];
    if (!isSchemeChar(c, i == 0)) return std::nullopt;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

// For example, "myapp:/cb?code=x" gives "myapp". A text with no colon gives "", which
// normalizedScheme rejects.
std::string_view schemeOfURL(std::string_view urlText) {
  const auto colon = urlText.find(':');
  if (colon == std::string_view::npos) return {};
  return urlText.substr(0, colon);
}

std::optional<std::string> relaySocketPath(std::string_view runtimeDir, std::string_view scheme) {
  // The runtime directory must be an absolute path.
  if (runtimeDir.empty() || runtimeDir.front() != '/') return std::nullopt;
  const auto name = normalizedScheme(scheme);
  if (!name) return std::nullopt;
  std::string path = std::string(runtimeDir) + "/" + kRelayFolderName + "/" + *name;
  if (!addressOf(path)) return std::nullopt;
  return path;
}

CallbackListener::~CallbackListener() { close(); }

CallbackListener::Claim CallbackListener::listen(std::string_view runtimeDir, std::string_view scheme) {
  const auto path = relaySocketPath(runtimeDir, scheme);
  if (!path) return Claim::unavailable;
  const std::string folder = std::string(runtimeDir) + "/" + kRelayFolderName;
  // An existing folder is accepted here; folderIsPrivate then decides whether it is usable.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Claim::unavailable;
  if (!folderIsPrivate(folder)) return Claim::unavailable;

  // Two sign-ins starting at once must not both take the scheme: the check for a live listener and
  // the bind happen under a lock on the folder.
  const int lock = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0) return Claim::unavailable;
  // Blocks until any other listen has finished its own probe and bind.
  flock(lock, LOCK_EX);
  Claim claim = Claim::unavailable;
  int existing = -1;
  const int probe = connectTo(*path, &existing);
  if (probe == 0) {
    ::close(existing);
    claim = Claim::busy;
  } else if (probe == EAGAIN) {
    // Any other connect error leaves the claim unavailable.
    claim = Claim::busy;  // alive, with a full backlog
  } else if (probe == ECONNREFUSED || probe == ENOENT) {
    // ECONNREFUSED means a socket file exists with no listener behind it, so it is removed before
    // the bind. ENOENT means there is no file at all.
    if (probe == ECONNREFUSED) unlink(path->c_str());  // left by a listener that was killed
    const auto address = addressOf(*path);
    // Non-blocking, so acceptOne returns nothing instead of waiting when no connection is pending.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 &&
        ::listen(fd, 8) == 0) {
      fd_ = fd;
      // Safe to dereference, because relaySocketPath already accepted this scheme.
      scheme_ = *normalizedScheme(scheme);
      path_ = *path;
      folder_ = folder;
      claim = Claim::listening;
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
  // Every branch above falls through to here, so the lock is always released.
  flock(lock, LOCK_UN);
  ::close(lock);
  return claim;
}

std::optional<std::string> CallbackListener::acceptOne() {
  if (fd_ < 0) return std::nullopt;
  // The accepted connection is blocking; the timeouts below bound each read.
  const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return std::nullopt;
  setTimeouts(connection, kReadTimeoutSeconds);
  std::string text;
  bool usable = peerIsUs(connection);
  // Reading ends at the sender's end of stream. A read error, including a timeout, refuses the
  // URL, and so does going over kMaxCallbackBytes. An empty text fails the scheme test below.
  while (usable) {
    char buffer[4096];
    const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) usable = false;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxCallbackBytes) usable = false;
  }
  if (usable) {
    const auto scheme = normalizedScheme(schemeOfURL(text));
    // Compared in lower case, so "MyApp:..." is accepted by the listener for "myapp".
    usable = scheme && *scheme == scheme_;
  }
  // The result of the answer write is ignored; a sender that has already gone just misses it.
  writeAll(connection, std::string_view(usable ? &kAccepted : &kRefused, 1));
  ::close(connection);
  if (!usable) return std::nullopt;
  return text;
}

// fd_ of -1 marks a closed listener, which makes later calls do nothing.
void CallbackListener::close() {
  if (fd_ < 0) return;
  // While we listen, nobody else takes the path (a live listener is never replaced).
  unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
  // rmdir succeeds only on an empty folder.
  rmdir(folder_.c_str());  // fails, as it should, while other sign-ins wait
}

SendResult sendCallback(std::string_view runtimeDir, std::string_view urlText, std::string* detail) {
  auto say = [detail](SendResult result, std::string text) {
    if (detail) *detail = std::move(text);
    return result;
  };
  const std::string_view scheme = schemeOfURL(urlText);
  if (!normalizedScheme(scheme)) return say(SendResult::failed, "not a URL with a scheme");
  if (urlText.size() > kMaxCallbackBytes) return say(SendResult::failed, "the URL is too long");
  // A non-empty but relative directory is rejected by relaySocketPath below.
  if (runtimeDir.empty()) return say(SendResult::failed, "XDG_RUNTIME_DIR is not set");
  const auto path = relaySocketPath(runtimeDir, scheme);
  if (!path) return say(SendResult::failed, "no socket path for this scheme under XDG_RUNTIME_DIR");

  int fd = -1;
  const int error = connectTo(*path, &fd);
  // A missing socket, a stale socket with no listener, or a missing folder all mean that nobody is
  // listening.
  if (error == ENOENT || error == ECONNREFUSED || error == ENOTDIR)
    return say(SendResult::nobodyWaiting, "no sign-in is waiting for " + std::string(scheme) + ":");
  if (error != 0) return say(SendResult::failed, std::strerror(error));
  // The URL may carry an authorization code: it goes only to a listener of our own user.
  if (!peerIsUs(fd)) {
    ::close(fd);
    return say(SendResult::refused, "the waiting socket belongs to another user");
  }
  setTimeouts(fd, kAnswerTimeoutSeconds);
  char answer = 0;
  // Closing the writing side gives the listener its end of stream, which ends its read loop.
  const bool sent = writeAll(fd, urlText) && shutdown(fd, SHUT_WR) == 0;
  ssize_t n = -1;
  // recv is retried only on EINTR. It returns 0 when the listener closed without answering, and -1
  // on a timeout.
  while (sent && (n = recv(fd, &answer, 1, 0)) < 0 && errno == EINTR) {
  }
  ::close(fd);
  if (n == 1 && answer == kAccepted) return say(SendResult::delivered, "");
  if (n == 1) return say(SendResult::refused, "the waiting sign-in refused the URL");
  // This covers a failed write, a timeout and a close without an answer.
  return say(SendResult::nobodyWaiting, "the waiting sign-in ended before it took the URL");
}

}  // namespace platform::browser
