#include "platform/wayland/wayland_clipboard_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/wayland/wayland_client_library.h"
// (before the generated headers, whose inline requests it redirects)
#include "ext-data-control-v1-client.h"
#include "platform/x11/x11_clipboard_formats.h"
#include "platform/x11/x11_selection_contents.h"

namespace platform::wayland {
namespace {

enum class Outcome { Converted, Late, TooLarge, Failed };

struct Received {
  Outcome outcome;
  std::string bytes;
};

// Asks the owner for one MIME type and reads its answer to the end of the pipe.
Received receive(DataControlConnection& connection, const char* type, std::int64_t deadline) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {Outcome::Failed, {}};
  wl_proxy_marshal_flags(connection.selection(), EXT_DATA_CONTROL_OFFER_V1_RECEIVE, nullptr,
                         wl_proxy_get_version(connection.selection()), 0, type, fds[1]);
  // The request carries a copy of the write end; ours must go, or the end of the data never comes.
  ::close(fds[1]);
  wl_display_flush(connection.display());
  Received received{Outcome::Late, {}};
  while (true) {
    const std::int64_t left = deadline - monotonicMicroseconds();
    if (left <= 0) break;
    pollfd entry{fds[0], POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>((left + 999) / 1000));
    if (ready <= 0) continue;  // a signal, or the deadline, which is checked above
    char buffer[65536];
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      received.outcome = Outcome::Failed;
      break;
    }
    if (got == 0) {
      received.outcome = Outcome::Converted;
      break;
    }
    if (received.bytes.size() + static_cast<std::size_t>(got) > kMaxClipboardBytes) {
      received = {Outcome::TooLarge, {}};
      break;
    }
    received.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  if (received.outcome != Outcome::Converted) received.bytes.clear();
  return received;
}

// The URIs in a received value, or nothing when it does not decode or is not that format.
std::optional<std::vector<std::string>> entriesOf(const char* type, std::string bytes) {
  // Wayland values carry no type of their own: the MIME type's charset, else UTF-8.
  const auto text = x11::decodeTargetText(type, {"", 8, std::move(bytes)});
  if (!text) return std::nullopt;
  if (type == std::string_view(x11::kUriListTarget)) return x11::uriListEntries(*text);
  return x11::gnomeCopiedFilesEntries(*text);
}

}  // namespace

std::optional<std::vector<std::string>> readClipboardURIs(DataControlConnection& connection,
                                                          std::int64_t conversionTimeout) {
  if (!connection.alive()) return std::nullopt;
  if (!connection.selection()) return std::vector<std::string>{};
  // The offer's MIME types came with it: no question to the owner is needed to learn them.
  const auto types = connection.selectionTypes();
  for (const char* type : {x11::kUriListTarget, x11::kGnomeCopiedFilesTarget}) {
    if (std::find(types.begin(), types.end(), type) == types.end()) continue;
    auto received = receive(connection, type, monotonicMicroseconds() + conversionTimeout);
    if (received.outcome == Outcome::Late || received.outcome == Outcome::Failed) return std::nullopt;
    if (received.outcome != Outcome::Converted) continue;
    if (auto entries = entriesOf(type, std::move(received.bytes))) return entries;
  }
  return std::vector<std::string>{};
}

}  // namespace platform::wayland
