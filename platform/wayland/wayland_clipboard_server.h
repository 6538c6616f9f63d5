#pragma once
// Putting files on a Wayland clipboard through data-control, in the serving process of
// platform/serving_process.h: on its own connection it creates a source offering text/uri-list and
// x-special/gnome-copied-files, sets it as the seat's selection, and says "owned" once a round
// trip has shown that the compositor kept it (a compositor that refuses the source ends the
// connection with an error; one that cancels it at once has sent "cancelled" by then). Then it
// answers every request through the pipe it is handed, until another program's selection
// cancels the source or the connection ends.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class ServingChannel;
}

namespace platform::wayland {

// What runClipboardServer answers when the session offers no data-control clipboard: the caller
// then serves the X11 CLIPBOARD instead.
inline constexpr int kNoDataControl = 100;
// A reader that stops reading is dropped after this long without progress.
inline constexpr std::int64_t kStalledSendMicroseconds = 30000000;

int runClipboardServer(const std::vector<std::string>& uris, ServingChannel& channel);

}  // namespace platform::wayland
