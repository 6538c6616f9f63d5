#include "platform/x11/x11_clipboard_server.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serving_process.h"
#include "platform/x11/x11_clipboard_formats.h"
#include "platform/x11/x11_xcb.h"

namespace platform::x11 {
namespace {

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

}  // namespace

int runClipboardServer(const std::vector<std::string>& uris, ServingChannel& channel) {
  // Nobody to tell of a failure: panescout learns of it from the end of the channel.
  const auto display = connectToDisplay();
  if (!display) return 1;
  ClipboardServer server(display->get(), display->root, {uriListText(uris), gnomeCopiedFilesText(uris)});
  if (!server.prepare(channel.deadline()) || !channel.decideToTake()) return 1;
  // From the decision on, this process is what the clipboard holds: it serves whether or not
  // panescout is still there to hear that it does.
  const bool owned = server.takeOwnership();
  channel.report(owned);
  if (!owned) return 1;
  server.requestSave();
  server.serve();
  return 0;
}

bool startClipboardServer(const std::vector<std::string>& uris) {
  return startServingProcess([&uris](ServingChannel& channel) { return runClipboardServer(uris, channel); });
}

}  // namespace platform::x11
