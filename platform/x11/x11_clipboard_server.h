#pragma once
// Putting files on the X11 CLIPBOARD. A selection has no contents of its own: it is a promise by
// its owner to answer requests, and it ends when the owner does. So the write is carried out by a
// serving process that outlives panescout:
//
//   panescout ── fork ──> server: a session of its own, standard streams on /dev/null, working
//                         folder "/", its own XCB connection and window, a server timestamp;
//                         decides to take CLIPBOARD (see below), takes it
//             <── owned   the server confirmed it; it then answers requests until another
//                         program takes the selection or the display goes
//
// One truth: in memory both processes share, either the server decides to take the clipboard or
// panescout, once the deadline both share has passed, decides that it gives up; exactly one of
// them wins. So panescout reports a failure only when the clipboard is left alone, and after the
// server's decision waits for what the server found. Once the server has taken the clipboard it
// serves it whether or not panescout is still there; a server whose panescout has gone before
// the decision leaves the clipboard alone. panescout forks before it has touched the
// display (a connection must never be shared by two processes). The server holds none of
// panescout's standard streams (it fails the copy if it cannot let them go): a caller reading them
// through a pipe sees their end as soon as panescout exits.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::x11 {

// From the start of the copy, the time within which the server must have decided to take the
// clipboard; past it panescout gives up and nothing is taken. After the server's decision,
// panescout waits for its claim to be confirmed (one round trip to the display).
inline constexpr std::int64_t kServerConfirmTimeoutMicroseconds = 2000000;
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

}  // namespace platform::x11
