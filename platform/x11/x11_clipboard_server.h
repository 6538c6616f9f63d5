#pragma once
// Putting files on the X11 CLIPBOARD. A selection has no contents of its own: it is a promise by
// its owner to answer requests, and it ends when the owner does. So the write is carried out by a
// serving process that outlives panescout (platform/serving_process.h, which also holds the one
// truth about the outcome): on its own XCB connection and window it gets a server timestamp,
// decides to take CLIPBOARD, takes it, checks that it owns it, says so, then answers requests
// until another program takes the selection (finishing the pastes under way) or the display goes.
//
// panescout forks before it has touched the display (a connection must never be shared by two
// processes).
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class ServingChannel;
}

namespace platform::x11 {

// A requestor that stops reading an INCR transfer is dropped after this long without progress.
inline constexpr std::int64_t kStalledTransferMicroseconds = 30000000;
// How long the server waits for a clipboard manager to report that it saved the contents. It keeps
// answering requests while it waits, and goes on serving whatever the answer.
inline constexpr std::int64_t kSaveTargetsTimeoutMicroseconds = 5000000;

// Starts a server offering the URIs (text/uri-list and x-special/gnome-copied-files). True once it
// has confirmed that it owns CLIPBOARD; false when no display can be opened, its streams cannot be
// let go, it was not ready in time, or the selection could not be taken: in every one of these
// the clipboard is as it was.
bool startClipboardServer(const std::vector<std::string>& uris);

// The server's whole life, in a process started by startServingProcess: what a session that
// chooses its clipboard in the server runs when the X11 CLIPBOARD is the one.
int runClipboardServer(const std::vector<std::string>& uris, ServingChannel& channel);

}  // namespace platform::x11
