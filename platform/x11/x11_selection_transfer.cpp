/*
 * Acts as an ICCCM requestor for one conversion at a time. start makes a hidden requestor window
 * if needed, clears its property and sends ConvertSelection. handleEvent matches the
 * SelectionNotify reply, reads the property through readProperty, and either finishes or follows
 * INCR chunks through PropertyNotify events. The outcome waits in current_ until takeResult hands
 * it out once. abandon replaces the window so that late answers miss the next conversion, and
 * convertTargets drives these calls in a blocking loop over a list of targets.
 */
#include "platform/x11/x11_selection_transfer.h"

#include <X11/Xatom.h>

#include <cstring>

namespace platform::x11 {

std::vector<Atom> Conversion::atoms() const {
  std::vector<Atom> result;
  if (format != 32) return result;
  // Items were packed as 4 bytes each by readProperty; a trailing partial item is ignored.
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    result.push_back(value);
  }
  return result;
}

SelectionTransfer::SelectionTransfer(Connection& connection, Atom selection, std::size_t maxBytesPerTarget)
    : connection_(connection),
      selection_(selection),
      cap_(maxBytesPerTarget),
      property_(connection.atom("_DESKHAND_SELECTION_VALUE")),
      incr_(connection.atom("INCR")) {}

SelectionTransfer::~SelectionTransfer() { retireRequestor(); }

void SelectionTransfer::ensureRequestor() {
  // One window serves conversion after conversion until abandon, the destructor or an oversized
  // chunk retires it.
  if (requestor_ != None || connection_.lost()) return;
  Display* display = connection_.display();
  XSetWindowAttributes attributes{};
  // PropertyChangeMask is what delivers the PropertyNotify events that carry INCR chunks.
  attributes.event_mask = PropertyChangeMask;
  attributes.override_redirect = True;
  // Never mapped: it only receives the owner's answers.
  requestor_ = XCreateWindow(display, connection_.root(), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                             CWEventMask | CWOverrideRedirect, &attributes);
}

void SelectionTransfer::retireRequestor() {
  // On a lost connection the display is not touched, but requestor_ is still reset so that
  // ensureRequestor makes a fresh window.
  if (requestor_ != None && !connection_.lost()) {
    XDestroyWindow(connection_.display(), requestor_);
    XFlush(connection_.display());
  }
  requestor_ = None;
}

void SelectionTransfer::start(Atom target, Time time) {
  if (busy()) abandon();
  current_ = Conversion{};
  current_.target = target;
  ensureRequestor();
  // Without a window the conversion finishes at once as TimedOut, so callers get a result instead
  // of waiting on an event that cannot come.
  if (requestor_ == None) {
    finish(ConversionStatus::TimedOut);
    return;
  }
  state_ = State::AwaitingReply;
  Display* display = connection_.display();
  // The property starts out absent for this conversion, so a value left on the window earlier is
  // not read as the answer.
  XDeleteProperty(display, requestor_, property_);
  XConvertSelection(display, selection_, target, property_, requestor_, time);
  XFlush(display);
}

void SelectionTransfer::abandon() {
  if (!busy()) return;
  // A new window for the next conversion: an owner that answers late, or goes on sending INCR
  // chunks, then writes to a window that no longer exists instead of into the next answer.
  retireRequestor();
  // Partial INCR data is dropped along with the conversion.
  current_.bytes.clear();
  finish(ConversionStatus::TimedOut);
}

void SelectionTransfer::finish(ConversionStatus status) {
  current_.status = status;
  state_ = State::Finished;
}

std::optional<Conversion> SelectionTransfer::takeResult() {
  if (state_ != State::Finished) return std::nullopt;
  state_ = State::Idle;
  // current_ is left moved-from; start resets it.
  return std::move(current_);
}

bool SelectionTransfer::readProperty(Atom& type, int& format, std::string& bytes, bool& present) {
  Display* display = connection_.display();
  // The room left under the cap counts the bytes already received. For example, with a cap of 4
  // MiB and 3 MiB received, 262145 units are asked for; with no room left, one unit is asked for,
  // so only an empty chunk fits.
  const std::size_t room = cap_ - std::min(cap_, current_.bytes.size());
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  type = None;
  format = 0;
  bytes.clear();
  // One 32-bit unit more than there is room for tells a value that is too large from one that
  // just fits. Deleting (when all was read) is what asks an INCR owner for the next chunk.
  const int status = XGetWindowProperty(display, requestor_, property_, 0, static_cast<long>(room / 4 + 1), True,
                                        AnyPropertyType, &type, &format, &count, &after, &data);
  present = status == Success && type != None;
  if (!present) {
    if (data) XFree(data);
    return true;
  }
  // Xlib hands format 32 items back as long and format 16 items as short, so unit is their size in
  // memory. size, by contrast, counts protocol bytes, 4 per item for format 32.
  const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
  const std::size_t size = count * static_cast<std::size_t>(format / 8);
  const bool fits = after == 0 && size <= room;
  if (fits && format == 32) {
    bytes.resize(size);
    const long* items = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      const std::uint32_t value = static_cast<std::uint32_t>(items[i]);
      std::memcpy(bytes.data() + i * 4, &value, 4);
    }
  } else if (fits) {
    bytes.assign(reinterpret_cast<const char*>(data), count * unit);
  }
  if (data) XFree(data);
  // The server deletes only when nothing was left unread, so an oversized value is deleted here.
  if (!fits) XDeleteProperty(display, requestor_, property_);
  return fits;
}

bool SelectionTransfer::handleEvent(const XEvent& event) {
  if (requestor_ == None) return false;
  if (event.type == SelectionNotify) {
    const XSelectionEvent& reply = event.xselection;
    // Replies addressed to other windows are left for the caller.
    if (reply.requestor != requestor_) return false;
    // Stale or mismatched replies to our own window are swallowed without ending the conversion.
    if (state_ != State::AwaitingReply || reply.selection != selection_ || reply.target != current_.target)
      return true;
    // Under ICCCM, a None property in the reply means the owner refused the conversion.
    if (reply.property == None) {
      finish(ConversionStatus::Refused);
      return true;
    }
    if (reply.property != property_) return true;
    Atom type;
    int format;
    std::string bytes;
    bool present;
    if (!readProperty(type, format, bytes, present)) {
      finish(ConversionStatus::TooLarge);
    } else if (!present) {
      finish(ConversionStatus::Refused);
    } else if (type == incr_) {
      // The value follows in chunks; reading the marker deleted it, which starts them.
      state_ = State::ReceivingChunks;
    } else {
      current_.type = type;
      current_.format = format;
      current_.bytes = std::move(bytes);
      finish(ConversionStatus::Converted);
    }
    return true;
  }
  if (event.type == PropertyNotify) {
    const XPropertyEvent& change = event.xproperty;
    if (change.window != requestor_) return false;
    // Before the reply, a new value is the INCR marker itself, not a chunk; deletions are our own.
    if (state_ != State::ReceivingChunks || change.atom != property_ || change.state != PropertyNewValue)
      return true;
    Atom type;
    int format;
    std::string chunk;
    bool present;
    if (!readProperty(type, format, chunk, present)) {
      retireRequestor();  // so the owner stops sending
      current_.bytes.clear();
      finish(ConversionStatus::TooLarge);
      return true;
    }
    // An absent property means the chunk was already read and deleted.
    if (!present) return true;  // already read: nothing new
    // The type and format are taken from the first chunk only.
    if (current_.type == None) {
      current_.type = type;
      current_.format = format;
    }
    if (chunk.empty()) {
      finish(ConversionStatus::Converted);  // only a zero-length chunk ends the transfer
    } else {
      current_.bytes += chunk;
    }
    return true;
  }
  return false;
}

std::vector<Conversion> convertTargets(Connection& connection, SelectionTransfer& transfer,
                                       const std::vector<Atom>& targets, std::int64_t deadline,
                                       const std::function<void(const XEvent&)>& other) {
  std::vector<Conversion> results;
  for (Atom target : targets) {
    // Past the deadline, targets get a default Conversion, which is TimedOut, without any request
    // being sent.
    if (connection.lost() || monotonicMicroseconds() >= deadline) {
      Conversion late;
      late.target = target;
      results.push_back(late);
      continue;
    }
    transfer.start(target);
    while (transfer.busy()) {
      connection.drainEvents([&](const XEvent& event) {
        if (!transfer.handleEvent(event) && other) other(event);
      });
      // The transfer is checked again after draining, so a reply that arrived with the drained
      // events is not followed by a wait.
      if (!transfer.busy()) break;
      if (connection.lost() || monotonicMicroseconds() >= deadline) {
        transfer.abandon();
        break;
      }
      connection.waitForInput(deadline);
    }
    // Every path through the loop leaves the transfer Finished, so each target gets exactly one
    // outcome.
    if (auto result = transfer.takeResult()) results.push_back(std::move(*result));
  }
  return results;
}

}  // namespace platform::x11
