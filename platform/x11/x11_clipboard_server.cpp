#include "platform/x11/x11_clipboard_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/x11_clipboard_formats.h"
#include "platform/x11/x11_connection.h"

namespace platform::x11 {
namespace {

constexpr std::string_view kOwnedWord = "owned\n";
constexpr int kReadyFd = 3;

struct ClipboardOffer {
  std::string uriList;
  std::string gnomeCopiedFiles;
};

// The serving side: one window of our own, the selection, and the INCR transfers in progress.
class ClipboardServer {
 public:
  ClipboardServer(Connection& connection, ClipboardOffer offer);

  // Takes CLIPBOARD with the time of a property change on our window, as ICCCM wants a real
  // timestamp; true once the server confirms that we own it.
  bool takeOwnership(std::int64_t deadline);
  // Asks a running clipboard manager to keep a copy, so the files stay on the clipboard if this
  // process is ended.
  void requestSave();
  // Answers requests until the selection is taken by another program or the connection is lost.
  void serve();

 private:
  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    const std::string* data;
    std::size_t sent;
    std::int64_t lastProgress;
  };

  void handle(const XEvent& event);
  void answer(const XSelectionRequestEvent& request);
  Atom sendValue(Window requestor, Atom property, Atom type, const std::string& data);
  void continueTransfer(const XPropertyEvent& change);
  void endTransfer(std::vector<Transfer>::iterator transfer);
  bool requestedBeforeOwnership(Time time) const;

  Connection& connection_;
  Display* display_;
  ClipboardOffer offer_;
  Window window_ = None;
  Atom clipboard_ = None, targets_ = None, timestamp_ = None, uriList_ = None, gnomeCopiedFiles_ = None, incr_ = None,
       manager_ = None, saveTargets_ = None, saveProperty_ = None;
  Time acquired_ = CurrentTime;
  bool owner_ = false;
  std::size_t maxWholeValue_;
  std::vector<Transfer> transfers_;
  std::optional<std::int64_t> saveDeadline_;
};

ClipboardServer::ClipboardServer(Connection& connection, ClipboardOffer offer)
    : connection_(connection), display_(connection.display()), offer_(std::move(offer)) {
  // A value that fits in one request goes whole; anything larger goes by INCR in pieces of this
  // size. The room left for the request's own header is generous.
  const long units = XMaxRequestSize(display_);
  maxWholeValue_ = static_cast<std::size_t>(std::max(units * 4 - 1024, 4096L));
}

bool ClipboardServer::takeOwnership(std::int64_t deadline) {
  if (connection_.lost()) return false;
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  attributes.override_redirect = True;
  window_ = XCreateWindow(display_, connection_.root(), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                          CWEventMask | CWOverrideRedirect, &attributes);
  // Naming the window (for whoever inspects the owner) also reports the server's time. It goes
  // out with the atoms below, so the time comes back in the same round trip.
  static constexpr char kName[] = "panescout clipboard";
  XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(kName), static_cast<int>(sizeof kName - 1));
  const char* names[] = {"CLIPBOARD", "TARGETS",           "TIMESTAMP",    kUriListTarget,          kGnomeCopiedFilesTarget,
                         "INCR",      "CLIPBOARD_MANAGER", "SAVE_TARGETS", "_DESKHAND_SAVE_TARGETS"};
  Atom atoms[std::size(names)] = {};
  XInternAtoms(display_, const_cast<char**>(names), static_cast<int>(std::size(names)), False, atoms);
  clipboard_ = atoms[0];
  targets_ = atoms[1];
  timestamp_ = atoms[2];
  uriList_ = atoms[3];
  gnomeCopiedFiles_ = atoms[4];
  incr_ = atoms[5];
  manager_ = atoms[6];
  saveTargets_ = atoms[7];
  saveProperty_ = atoms[8];

  bool stamped = false;
  // Events can already sit in the library's queue, so it is emptied before every wait.
  while (true) {
    connection_.drainEvents([&](const XEvent& event) {
      if (event.type == PropertyNotify && event.xproperty.window == window_ && event.xproperty.atom == XA_WM_NAME) {
        acquired_ = event.xproperty.time;
        stamped = true;
      }
    });
    if (stamped || connection_.lost() || monotonicMicroseconds() >= deadline) break;
    connection_.waitForInput(deadline);
  }
  if (!stamped || clipboard_ == None) return false;
  XSetSelectionOwner(display_, clipboard_, window_, acquired_);
  // The owner check is a round trip, so it also tells whether the server took the claim at all.
  owner_ = XGetSelectionOwner(display_, clipboard_) == window_;
  return owner_ && !connection_.lost();
}

void ClipboardServer::requestSave() {
  if (connection_.lost() || XGetSelectionOwner(display_, manager_) == None) return;
  const long targets[] = {static_cast<long>(uriList_), static_cast<long>(gnomeCopiedFiles_)};
  XChangeProperty(display_, window_, saveProperty_, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(targets), 2);
  XConvertSelection(display_, manager_, saveTargets_, saveProperty_, window_, acquired_);
  XFlush(display_);
  saveDeadline_ = monotonicMicroseconds() + kSaveTargetsTimeoutMicroseconds;
}

void ClipboardServer::serve() {
  while (owner_ && !connection_.lost()) {
    connection_.drainEvents([&](const XEvent& event) { handle(event); });
    if (!owner_ || connection_.lost()) break;
    const std::int64_t now = monotonicMicroseconds();
    for (auto it = transfers_.begin(); it != transfers_.end();) {
      if (now - it->lastProgress >= kStalledTransferMicroseconds) {
        endTransfer(it);
        it = transfers_.begin();  // endTransfer erased it
      } else {
        ++it;
      }
    }
    if (saveDeadline_ && now >= *saveDeadline_) saveDeadline_.reset();
    // Sleep until the X server has something for us, a transfer has stalled for too long, or the
    // wait for the clipboard manager is over.
    std::int64_t wake = now + 3600LL * 1000000;
    for (const auto& transfer : transfers_) wake = std::min(wake, transfer.lastProgress + kStalledTransferMicroseconds);
    if (saveDeadline_) wake = std::min(wake, *saveDeadline_);
    connection_.waitForInput(wake);
  }
}

void ClipboardServer::handle(const XEvent& event) {
  switch (event.type) {
    case SelectionRequest:
      answer(event.xselectionrequest);
      break;
    case SelectionClear:
      if (event.xselectionclear.window == window_ && event.xselectionclear.selection == clipboard_) owner_ = false;
      break;
    case PropertyNotify:
      continueTransfer(event.xproperty);
      break;
    case SelectionNotify:
      // The clipboard manager's answer to SAVE_TARGETS; saved or not, we go on serving.
      if (event.xselection.requestor == window_ && event.xselection.selection == manager_) saveDeadline_.reset();
      break;
    default:
      break;
  }
}

bool ClipboardServer::requestedBeforeOwnership(Time time) const {
  if (time == CurrentTime) return false;
  // Server time is 32 bits of milliseconds and wraps; compare by the signed difference.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(acquired_)) < 0;
}

void ClipboardServer::answer(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = request.display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;
  // Obsolete requestors name no property and expect the target's name to be used.
  const Atom property = request.property != None ? request.property : request.target;
  if (owner_ && request.selection == clipboard_ && request.owner == window_ && !requestedBeforeOwnership(request.time)) {
    if (request.target == targets_) {
      const long offered[] = {static_cast<long>(targets_), static_cast<long>(timestamp_), static_cast<long>(uriList_),
                              static_cast<long>(gnomeCopiedFiles_)};
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 4);
      reply.property = property;
    } else if (request.target == timestamp_) {
      const long time = static_cast<long>(acquired_);
      XChangeProperty(display_, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&time), 1);
      reply.property = property;
    } else if (request.target == uriList_) {
      reply.property = sendValue(request.requestor, property, uriList_, offer_.uriList);
    } else if (request.target == gnomeCopiedFiles_) {
      reply.property = sendValue(request.requestor, property, gnomeCopiedFiles_, offer_.gnomeCopiedFiles);
    }
    // Every other target (MULTIPLE and DELETE among them) is refused with property None.
  }
  // A requestor that has gone meanwhile makes these fail with BadWindow, which the connection's
  // error handler passes over.
  XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(display_);
}

Atom ClipboardServer::sendValue(Window requestor, Atom property, Atom type, const std::string& data) {
  // A new request on the same property replaces the transfer that was using it.
  for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
    if (it->requestor == requestor && it->property == property) {
      transfers_.erase(it);
      break;
    }
  }
  if (data.size() <= maxWholeValue_) {
    XChangeProperty(display_, requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    return property;
  }
  // INCR: the requestor deletes the property each time it has read it, which asks for the next
  // piece, so its property changes have to reach us.
  XSelectInput(display_, requestor, PropertyChangeMask);
  const long size = static_cast<long>(data.size());
  XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
  transfers_.push_back({requestor, property, type, &data, 0, monotonicMicroseconds()});
  return property;
}

void ClipboardServer::continueTransfer(const XPropertyEvent& change) {
  if (change.state != PropertyDelete) return;  // our own writes
  auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& transfer) {
    return transfer.requestor == change.window && transfer.property == change.atom;
  });
  if (it == transfers_.end()) return;
  const std::size_t left = it->data->size() - it->sent;
  const std::size_t piece = std::min(left, maxWholeValue_);
  // The last piece is an empty one: it tells the requestor that the value is complete.
  XChangeProperty(display_, it->requestor, it->property, it->type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(it->data->data() + it->sent), static_cast<int>(piece));
  XFlush(display_);
  if (piece == 0) {
    endTransfer(it);
    return;
  }
  it->sent += piece;
  it->lastProgress = monotonicMicroseconds();
}

void ClipboardServer::endTransfer(std::vector<Transfer>::iterator transfer) {
  const Window requestor = transfer->requestor;
  transfers_.erase(transfer);
  const bool stillUsed = std::any_of(transfers_.begin(), transfers_.end(),
                                     [&](const Transfer& other) { return other.requestor == requestor; });
  if (!stillUsed) XSelectInput(display_, requestor, NoEventMask);
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Standard streams on /dev/null, working folder "/", and no other descriptor of the caller's kept
// open, so that nothing the caller waits on stays open because of us.
void detachStreams(int readyFd) {
  if (readyFd != kReadyFd) {
    ::dup2(readyFd, kReadyFd);
    ::close(readyFd);
  }
  ::closefrom(kReadyFd + 1);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO && null != kReadyFd) ::close(null);
  }
  if (::chdir("/") != 0) {
    // Nothing depends on the working folder; "/" only keeps us from pinning another one.
  }
}

// The server process: everything after the fork. Answers the status it ends with.
int runServer(const ClipboardOffer& offer) {
  // A caller that gave up closes its end of the pipe; the write must fail, not kill us.
  ::signal(SIGPIPE, SIG_IGN);
  std::string error;  // nobody to tell: the caller learns of a failure from the missing word
  const auto connection = Connection::open(error);
  if (!connection) return 1;
  ClipboardServer server(*connection, offer);
  if (!server.takeOwnership(monotonicMicroseconds() + kServerConfirmTimeoutMicroseconds)) return 1;
  if (!writeAll(kReadyFd, kOwnedWord)) return 1;  // the caller has already reported failure
  ::close(kReadyFd);
  server.requestSave();
  server.serve();
  return 0;
}

enum class Word { Owned, Gone, Late };

// Reads the server's word until "owned", the end of the pipe, or the deadline.
Word awaitOwnership(int fd, std::int64_t deadline) {
  std::string received;
  while (true) {
    if (received.find(kOwnedWord) != std::string::npos) return Word::Owned;
    const std::int64_t left = deadline - monotonicMicroseconds();
    if (left <= 0) return Word::Late;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>((left + 999) / 1000));
    if (ready <= 0) continue;  // a signal, or the deadline, which is checked above
    char buffer[64];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Word::Gone;  // the server has ended without the word
    received.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

bool startClipboardServer(const std::vector<std::string>& uris) {
  const ClipboardOffer offer{uriListText(uris), gnomeCopiedFilesText(uris)};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t server = ::fork();
  if (server < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (server == 0) {
    ::close(fds[0]);
    // A session of its own: no terminal's hang-up or job control reaches it. Once panescout has
    // exited, it is init's child.
    ::setsid();
    detachStreams(fds[1]);
    ::_exit(runServer(offer));
  }
  ::close(fds[1]);
  const Word word = awaitOwnership(fds[0], monotonicMicroseconds() + kServerConfirmTimeoutMicroseconds);
  ::close(fds[0]);
  if (word == Word::Owned) return true;
  // A server that is late must not take the clipboard after we have reported failure.
  if (word == Word::Late) ::kill(server, SIGKILL);
  int status = 0;
  while (::waitpid(server, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

}  // namespace platform::x11
