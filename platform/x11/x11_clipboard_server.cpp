#include "platform/x11/x11_clipboard_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/x11_clipboard_formats.h"
#include "platform/x11/x11_xcb.h"

namespace platform::x11 {
namespace {

// What the server says to panescout once it owns the clipboard.
constexpr std::string_view kOwnedWord = "owned\n";
constexpr int kChannelFd = 3;

struct ClipboardOffer {
  std::string uriList;
  std::string gnomeCopiedFiles;
};

enum AtomName {
  kClipboard,
  kTargets,
  kTimestamp,
  kUriList,
  kGnomeCopiedFiles,
  kIncr,
  kManager,
  kSaveTargets,
  kSaveProperty,
  kAtomCount
};

constexpr std::array<const char*, kAtomCount> kAtomNames = {
    "CLIPBOARD", "TARGETS",           "TIMESTAMP",    kUriListTarget,          kGnomeCopiedFilesTarget,
    "INCR",      "CLIPBOARD_MANAGER", "SAVE_TARGETS", "_DESKHAND_SAVE_TARGETS"};

// The serving side, on an XCB connection of its own: XCB opens a connection in one round trip,
// and it reports X errors as events instead of calling a handler, so a requestor that has vanished
// costs an ignored event.
class ClipboardServer {
 public:
  ClipboardServer(xcb_connection_t* connection, xcb_window_t root, ClipboardOffer offer);

  // Everything short of taking CLIPBOARD, by `deadline`: our window, the atoms, and the time of
  // a property change on that window, as ICCCM wants a real timestamp for the claim.
  bool prepare(std::int64_t deadline);
  // Takes CLIPBOARD; true once the server confirms that we own it.
  bool takeOwnership();
  // Asks a running clipboard manager to keep a copy, so the files stay on the clipboard if this
  // process is ended.
  void requestSave();
  // Answers requests until the selection is taken by another program (and the transfers under
  // way then are finished) or the connection is lost.
  void serve();

 private:
  struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    const std::string* data;
    std::size_t sent;
    std::int64_t lastProgress;
  };

  bool lost() const { return xcb_connection_has_error(c_) != 0; }
  void handle(const xcb_generic_event_t& event);
  void answer(const xcb_selection_request_event_t& request);
  xcb_atom_t sendValue(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, const std::string& data);
  void continueTransfer(const xcb_property_notify_event_t& change);
  void endTransfer(std::vector<Transfer>::iterator transfer);
  bool requestedBeforeOwnership(xcb_timestamp_t time) const;

  xcb_connection_t* c_;
  xcb_window_t root_;
  ClipboardOffer offer_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  std::array<xcb_atom_t, kAtomCount> atoms_{};
  xcb_timestamp_t acquired_ = XCB_CURRENT_TIME;
  bool owner_ = false;
  std::size_t maxWholeValue_;
  std::vector<Transfer> transfers_;
  std::optional<std::int64_t> saveDeadline_;
};

ClipboardServer::ClipboardServer(xcb_connection_t* connection, xcb_window_t root, ClipboardOffer offer)
    : c_(connection), root_(root), offer_(std::move(offer)) {
  // A value that fits in one request goes whole; anything larger goes by INCR in pieces of this
  // size. The room left for the request's own header is generous.
  const std::size_t units = xcb_get_setup(c_)->maximum_request_length;
  maxWholeValue_ = std::max<std::size_t>(units * 4, 8192) - 1024;
}

bool ClipboardServer::prepare(std::int64_t deadline) {
  if (lost()) return false;
  window_ = xcb_generate_id(c_);
  const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};  // override-redirect, events
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  // Naming the window (for whoever inspects the owner) also reports the server's time. It goes
  // out with the atoms, so the time comes back in the same round trip.
  static constexpr std::string_view kName = "panescout clipboard";
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(kName.size()), kName.data());
  const auto interned = internAtoms(c_, kAtomNames);
  if (!interned) return false;
  atoms_ = *interned;

  bool stamped = false;
  while (!stamped && !lost()) {
    const bool handled = turnEventLoop(c_, deadline, [&](const xcb_generic_event_t& event) {
      const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      if ((event.response_type & 0x7F) == XCB_PROPERTY_NOTIFY && change.window == window_ &&
          change.atom == XCB_ATOM_WM_NAME) {
        acquired_ = change.time;
        stamped = true;
      }
    });
    if (!handled && monotonicMicroseconds() >= deadline) break;
  }
  return stamped && !lost();
}

bool ClipboardServer::takeOwnership() {
  xcb_set_selection_owner(c_, window_, atoms_[kClipboard], acquired_);
  // The owner check is a round trip, so it also tells whether the server took the claim at all.
  const auto owner = own(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atoms_[kClipboard]), nullptr));
  owner_ = owner && owner->owner == window_;
  return owner_ && !lost();
}

void ClipboardServer::requestSave() {
  if (lost()) return;
  const auto manager = own(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atoms_[kManager]), nullptr));
  if (!manager || manager->owner == XCB_WINDOW_NONE) return;
  const xcb_atom_t targets[] = {atoms_[kUriList], atoms_[kGnomeCopiedFiles]};
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atoms_[kSaveProperty], XCB_ATOM_ATOM, 32, 2, targets);
  xcb_convert_selection(c_, window_, atoms_[kManager], atoms_[kSaveTargets], atoms_[kSaveProperty], acquired_);
  xcb_flush(c_);
  saveDeadline_ = monotonicMicroseconds() + kSaveTargetsTimeoutMicroseconds;
}

void ClipboardServer::serve() {
  // After another program has taken the clipboard no new request is answered, but a paste under
  // way is not cut in half: its transfer goes on until done or stalled.
  while ((owner_ || !transfers_.empty()) && !lost()) {
    const std::int64_t now = monotonicMicroseconds();
    for (auto it = transfers_.begin(); it != transfers_.end();) {
      if (now - it->lastProgress >= kStalledTransferMicroseconds) {
        endTransfer(it);
        it = transfers_.begin();  // endTransfer erased it
      } else {
        ++it;
      }
    }
    if (saveDeadline_ && (now >= *saveDeadline_ || !owner_)) saveDeadline_.reset();
    // Sleep until the X server has something for us, a transfer has stalled for too long, or the
    // wait for the clipboard manager is over.
    std::int64_t wake = now + 3600LL * 1000000;
    for (const auto& transfer : transfers_) wake = std::min(wake, transfer.lastProgress + kStalledTransferMicroseconds);
    if (saveDeadline_) wake = std::min(wake, *saveDeadline_);
    turnEventLoop(c_, wake, [this](const xcb_generic_event_t& event) { handle(event); });
  }
  // The last piece of a transfer may still be on its way: the server can drop what a client sent
  // just before it hung up. A round trip makes sure it has been taken.
  if (!lost()) std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void ClipboardServer::handle(const xcb_generic_event_t& event) {
  switch (event.response_type & 0x7F) {
    case 0:
      // An error: in the normal course a requestor that went away before its answer (BadWindow).
      break;
    case XCB_SELECTION_REQUEST:
      answer(reinterpret_cast<const xcb_selection_request_event_t&>(event));
      break;
    case XCB_SELECTION_CLEAR: {
      const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
      if (clear.owner == window_ && clear.selection == atoms_[kClipboard]) owner_ = false;
      break;
    }
    case XCB_PROPERTY_NOTIFY:
      continueTransfer(reinterpret_cast<const xcb_property_notify_event_t&>(event));
      break;
    case XCB_SELECTION_NOTIFY: {
      // The clipboard manager's answer to SAVE_TARGETS; saved or not, we go on serving.
      const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
      if (notify.requestor == window_ && notify.selection == atoms_[kManager]) saveDeadline_.reset();
      break;
    }
    default:
      break;
  }
}

bool ClipboardServer::requestedBeforeOwnership(xcb_timestamp_t time) const {
  if (time == XCB_CURRENT_TIME) return false;
  // Server time is 32 bits of milliseconds and wraps; compare by the signed difference.
  return static_cast<std::int32_t>(time - acquired_) < 0;
}

void ClipboardServer::answer(const xcb_selection_request_event_t& request) {
  // xcb_send_event sends 32 bytes, more than this event's structure holds: the rest is zeros.
  union {
    xcb_selection_notify_event_t event;
    char bytes[32];
  } wire{};
  xcb_selection_notify_event_t& reply = wire.event;
  reply.response_type = XCB_SELECTION_NOTIFY;
  reply.time = request.time;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.property = XCB_ATOM_NONE;
  // Obsolete requestors name no property and expect the target's name to be used.
  const xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
  if (owner_ && request.selection == atoms_[kClipboard] && request.owner == window_ &&
      !requestedBeforeOwnership(request.time)) {
    if (request.target == atoms_[kTargets]) {
      const xcb_atom_t offered[] = {atoms_[kTargets], atoms_[kTimestamp], atoms_[kUriList], atoms_[kGnomeCopiedFiles]};
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, 4, offered);
      reply.property = property;
    } else if (request.target == atoms_[kTimestamp]) {
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1, &acquired_);
      reply.property = property;
    } else if (request.target == atoms_[kUriList]) {
      reply.property = sendValue(request.requestor, property, atoms_[kUriList], offer_.uriList);
    } else if (request.target == atoms_[kGnomeCopiedFiles]) {
      reply.property = sendValue(request.requestor, property, atoms_[kGnomeCopiedFiles], offer_.gnomeCopiedFiles);
    }
    // Every other target (MULTIPLE and DELETE among them) is refused with property None.
  }
  xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, wire.bytes);
  xcb_flush(c_);
}

xcb_atom_t ClipboardServer::sendValue(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                                      const std::string& data) {
  // A new request on the same property replaces the transfer that was using it.
  for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
    if (it->requestor == requestor && it->property == property) {
      transfers_.erase(it);
      break;
    }
  }
  if (data.size() <= maxWholeValue_) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                        static_cast<std::uint32_t>(data.size()), data.data());
    return property;
  }
  // INCR: the requestor deletes the property each time it has read it, which asks for the next
  // piece, so its property changes have to reach us.
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &mask);
  const std::uint32_t size = static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), UINT32_MAX));
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_[kIncr], 32, 1, &size);
  transfers_.push_back({requestor, property, type, &data, 0, monotonicMicroseconds()});
  return property;
}

void ClipboardServer::continueTransfer(const xcb_property_notify_event_t& change) {
  if (change.state != XCB_PROPERTY_DELETE) return;  // our own writes
  auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& transfer) {
    return transfer.requestor == change.window && transfer.property == change.atom;
  });
  if (it == transfers_.end()) return;
  const std::size_t piece = std::min(it->data->size() - it->sent, maxWholeValue_);
  // The last piece is an empty one: it tells the requestor that the value is complete.
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, it->requestor, it->property, it->type, 8,
                      static_cast<std::uint32_t>(piece), it->data->data() + it->sent);
  xcb_flush(c_);
  if (piece == 0) {
    endTransfer(it);
    return;
  }
  it->sent += piece;
  it->lastProgress = monotonicMicroseconds();
}

void ClipboardServer::endTransfer(std::vector<Transfer>::iterator transfer) {
  const xcb_window_t requestor = transfer->requestor;
  transfers_.erase(transfer);
  const bool stillUsed = std::any_of(transfers_.begin(), transfers_.end(),
                                     [&](const Transfer& other) { return other.requestor == requestor; });
  if (stillUsed) return;
  const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
  xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &none);
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Reads until `word` has come (true), or the end of the stream or `deadline` (false).
bool awaitWord(int fd, std::string_view word, std::optional<std::int64_t> deadline) {
  std::string received;
  while (received.find(word) == std::string::npos) {
    int timeout = -1;
    if (deadline) {
      const std::int64_t left = *deadline - monotonicMicroseconds();
      if (left <= 0) return false;
      timeout = static_cast<int>(std::min<std::int64_t>((left + 999) / 1000, 3600 * 1000));
    }
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, timeout) <= 0) continue;  // a signal, or the deadline, checked above
    char buffer[64];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// Standard streams on /dev/null, working folder "/", and no other descriptor of the caller's kept
// open, so that nothing the caller waits on stays open because of us. False when the streams
// cannot be let go: the process would then hold the caller's output for as long as it serves.
bool detachStreams(int channel) {
  if (channel != kChannelFd) {
    ::dup2(channel, kChannelFd);
    ::close(channel);
  }
  ::closefrom(kChannelFd + 1);
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0) return false;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (::dup2(null, fd) < 0) return false;
  if (null > STDERR_FILENO && null != kChannelFd) ::close(null);
  if (::chdir("/") != 0) {
    // Nothing depends on the working folder; "/" only keeps us from pinning another one.
  }
  return true;
}

// Who decides whether the clipboard is taken, in memory that panescout and its server share: the
// server claims the decision just before it takes the clipboard, panescout when the deadline has
// passed without a word. Exactly one of them wins, so panescout never reports a failure while the
// clipboard is being taken, and a server never takes it after panescout has reported one.
enum Decision : int { kUndecided, kServerTakes, kCallerGaveUp };
using SharedDecision = std::atomic<int>;
static_assert(SharedDecision::is_always_lock_free, "the decision is shared between processes");

bool decide(SharedDecision& decision, Decision mine) {
  int expected = kUndecided;
  return decision.compare_exchange_strong(expected, mine) || expected == mine;
}

// Whether panescout has gone (its end of the channel is closed): then nothing it started should
// change the clipboard any more, unless the claim is already under way.
bool callerGone(int channel) {
  pollfd entry{channel, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLIN));
}

// The server process: everything after the fork, with the deadline panescout set. Answers the
// status it ends with.
int runServer(const ClipboardOffer& offer, std::int64_t deadline, SharedDecision& decision) {
  // A caller that has gone closes its end of the channel; a write must fail, not kill us.
  ::signal(SIGPIPE, SIG_IGN);
  // Until it takes the clipboard this process has changed nothing; if it is stuck past the
  // deadline (a display that accepts the connection and never answers) it may as well go.
  const std::int64_t left = deadline - monotonicMicroseconds();
  ::alarm(static_cast<unsigned>(std::max<std::int64_t>(left, 0) / 1000000 + 2));
  // Nobody to tell of a failure: the caller learns of it from the end of the channel.
  const auto display = connectToDisplay();
  if (!display) return 1;
  ClipboardServer server(display->get(), display->root, offer);
  if (!server.prepare(deadline)) return 1;
  if (callerGone(kChannelFd) || !decide(decision, kServerTakes)) return 1;
  ::alarm(0);
  // From the claim on, this process is what the clipboard holds: it serves whether or not
  // panescout is still there to hear that it does.
  if (!server.takeOwnership()) return 1;
  writeAll(kChannelFd, kOwnedWord);
  ::close(kChannelFd);
  server.requestSave();
  server.serve();
  return 0;
}

}  // namespace

bool startClipboardServer(const std::vector<std::string>& uris) {
  // One deadline for both processes, set before the fork.
  const std::int64_t deadline = monotonicMicroseconds() + kServerConfirmTimeoutMicroseconds;
  const ClipboardOffer offer{uriListText(uris), gnomeCopiedFilesText(uris)};
  void* shared = ::mmap(nullptr, sizeof(SharedDecision), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return false;
  auto* decision = new (shared) SharedDecision(kUndecided);
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  const pid_t server = ::fork();
  if (server < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (server == 0) {
    ::close(fds[0]);
    // A session of its own: no terminal's hang-up, job control or signal to panescout's process
    // group reaches it. Once panescout has exited, it is init's child.
    ::setsid();
    if (!detachStreams(fds[1])) ::_exit(3);
    ::_exit(runServer(offer, deadline, *decision));
  }
  ::close(fds[1]);
  const int channel = fds[0];
  // The server's word, or the end of the channel (it failed), by the deadline. Past it, either
  // panescout gives up first, and the server will leave the clipboard alone, or the server is
  // already taking it, and its answer (one round trip to the display) is what happened, however
  // long it takes.
  bool owned = awaitWord(channel, kOwnedWord, deadline);
  if (!owned && monotonicMicroseconds() >= deadline && !decide(*decision, kCallerGaveUp))
    owned = awaitWord(channel, kOwnedWord, std::nullopt);
  ::close(channel);
  int status = 0;
  if (!owned) ::waitpid(server, &status, WNOHANG);
  return owned;
}

}  // namespace platform::x11
