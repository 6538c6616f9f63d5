#pragma once
// The web content sandbox: WebKit runs its web processes under bubblewrap. When bubblewrap cannot
// start (no user namespaces, a container that forbids them), WebKit gives up on the whole process
// with an abort, which would leave the host without a result line. So the session tries bubblewrap
// first, the way WebKit will use it, and fails with a message that says why when it cannot start.
#include <optional>
#include <string>

namespace platform::webkit {

inline constexpr const char* kBubblewrapPath = "/usr/bin/bwrap";  // where WebKit looks for it
// WebKit's own switch for running without the sandbox. Users are told to set it for other programs,
// so it may be in any environment we inherit: we clear it, and only a build made for the tests
// can run the page without the sandbox.
inline constexpr const char* kWebKitSandboxOffVariable = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

enum class WebContentSandbox { required, offForTests };

struct SandboxProbe {
  bool usable = false;
  // Why not, in words for the result message (valid UTF-8, one line); empty when usable.
  std::string reason;
};

// Runs /bin/true under bubblewrap with the namespaces WebKit asks for (bubblewrap adds a user
// namespace by itself where it needs one). Blocks for as long as that takes (milliseconds), at most
// a few seconds before it counts as failed.
SandboxProbe probeSandbox();

// Makes WebKit's switch say what `sandbox` says, whatever the environment said; before WebKit starts.
void applySandboxChoice(WebContentSandbox sandbox);

}  // namespace platform::webkit
