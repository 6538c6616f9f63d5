// portalhop: the desktop's handler for a host application's callback scheme. The browser hands a
// URL with that scheme to the desktop, which starts `portalhop URL`; portalhop passes the URL to
// the portalkey that waits for the scheme and exits.
//
//   portalhop URL                  0 when the waiting sign-in took it; 1 with one line on standard
//                                  error when nobody waits or the hand-over was refused
//   portalhop --register SCHEME    makes portalhop the scheme's handler for the current user
//   portalhop --unregister SCHEME  undoes that and restores the handler there was before
//
// Registration is part of installing the host application, not of a sign-in.
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/browser/callback_relay.h"
#include "platform/standard_streams.h"
#include "platform/browser/scheme_handler.h"

namespace {

int usage() {
  std::fputs("usage: portalhop URL | --register SCHEME | --unregister SCHEME\n", stderr);
  return 2;
}

std::string ownPath(const char* argv0) {
  char resolved[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  if (n > 0) return std::string(resolved, static_cast<std::size_t>(n));
  return realpath(argv0, resolved) ? resolved : argv0;
}

int report(const platform::browser::HandlerChange& change) {
  std::fprintf(change.ok ? stdout : stderr, "portalhop: %s\n", change.message.c_str());
  return change.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Closed standard streams would be taken by the next file or socket we open.
  if (!platform::ensureStandardDescriptors()) return 1;
  std::signal(SIGPIPE, SIG_IGN);
  if (argc == 3 && std::string(argv[1]) == "--register")
    return report(platform::browser::registerHelper(argv[2], ownPath(argv[0])));
  if (argc == 3 && std::string(argv[1]) == "--unregister")
    return report(platform::browser::unregisterHelper(argv[2]));
  if (argc != 2 || argv[1][0] == '-') return usage();

  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  std::string detail;
  const auto result = platform::browser::sendCallback(runtimeDir ? runtimeDir : "", argv[1], &detail);
  if (result == platform::browser::SendResult::delivered) return 0;
  std::fprintf(stderr, "portalhop: %s\n", detail.c_str());
  return 1;
}
