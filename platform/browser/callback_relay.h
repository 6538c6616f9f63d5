#pragma once
// The hand-over of a callback URL from portalhop (started by the desktop when the browser opens
// the callback scheme) to the portalkey that waits for that scheme: one Unix socket per scheme in
// a folder of the user's runtime directory. Plain POSIX, no toolkit: both programs use it.
//
// The folder is $XDG_RUNTIME_DIR/deskhand-portalkey, mode 0700 and owned by the user; the socket
// is named by the scheme in lower case. A connection carries one URL (at most kMaxCallbackBytes),
// then the sender closes its writing side and the listener answers one byte: accepted or refused.
// Each side checks the other's user with SO_PEERCRED.
#include <optional>
#include <string>
#include <string_view>

namespace platform::browser {

inline constexpr std::size_t kMaxCallbackBytes = 64 * 1024;
inline constexpr const char* kRelayFolderName = "deskhand-portalkey";

// Lower-cased when the text is a URI scheme (a letter, then letters, digits, "+", "-", "."),
// nothing otherwise.
std::optional<std::string> normalizedScheme(std::string_view scheme);

// The scheme of a URL text ("" when it has none), as written.
std::string_view schemeOfURL(std::string_view urlText);

// The socket's path for a scheme, or nothing when there is no usable runtime directory, the scheme
// is not one, or the path would not fit in a socket address.
std::optional<std::string> relaySocketPath(std::string_view runtimeDir, std::string_view scheme);

// What a listener does with one received URL.
enum class Delivery { accepted, refused };

// The listening end, held by portalkey while it waits. Claims the scheme's socket unless another
// live listener holds it; a socket left by a listener that ended without cleaning up is replaced.
class CallbackListener {
 public:
  enum class Claim { listening, busy, unavailable };

  CallbackListener() = default;
  ~CallbackListener();
  CallbackListener(const CallbackListener&) = delete;
  CallbackListener& operator=(const CallbackListener&) = delete;

  Claim listen(std::string_view runtimeDir, std::string_view scheme);
  int fd() const { return fd_; }

  // Takes one pending connection and reads its URL. Nothing when the connection is refused (another
  // user, too long, another scheme, nothing sent), and the sender is told so; otherwise the URL
  // exactly as sent, and the sender is told that it arrived.
  std::optional<std::string> acceptOne();

  // Removes the socket (and the folder, when it is empty). Safe to call more than once, and from
  // the path that ends the process.
  void close();

 private:
  int fd_ = -1;
  std::string scheme_;
  std::string path_;
  std::string folder_;
};

enum class SendResult { delivered, nobodyWaiting, refused, failed };

// portalhop's side: hands the URL to the listener for its scheme.
SendResult sendCallback(std::string_view runtimeDir, std::string_view urlText, std::string* detail);

}  // namespace platform::browser
