#include "platform/x11/x11_clipboard_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "platform/x11/x11_clipboard_formats.h"
#include "platform/x11/x11_selection_contents.h"
#include "platform/x11/x11_xcb.h"

namespace platform::x11 {
namespace {

enum AtomName { kClipboard, kTargets, kIncr, kValueProperty, kUriList, kGnomeCopiedFiles, kUtf8String, kAtomCount };

constexpr std::array<const char*, kAtomCount> kAtomNames = {
    "CLIPBOARD", "TARGETS", "INCR", "_DESKHAND_SELECTION_VALUE", kUriListTarget, kGnomeCopiedFilesTarget,
    "UTF8_STRING"};

using Atoms = std::array<xcb_atom_t, kAtomCount>;

// One conversion of CLIPBOARD into a property of a window of its own, as ICCCM asks of a
// requestor: the reply is matched on requestor, selection and target, an INCR value is followed
// chunk by chunk, and a value is read no further than the cap. Giving it up destroys the window,
// so an owner that answers late, or goes on sending chunks, writes to a window that no longer
// exists.
class ClipboardConversion {
 public:
  enum class Outcome { Pending, Converted, Refused };

  ClipboardConversion(xcb_connection_t* c, xcb_window_t root, const Atoms& atoms, xcb_atom_t target)
      : c_(c), atoms_(atoms), target_(target), window_(xcb_generate_id(c)) {
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};  // override-redirect, events
    // Never mapped: it only receives the owner's answer.
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_convert_selection(c_, window_, atoms_[kClipboard], target_, atoms_[kValueProperty], XCB_CURRENT_TIME);
  }
  ~ClipboardConversion() {
    if (!xcb_connection_has_error(c_)) xcb_destroy_window(c_, window_);
  }
  ClipboardConversion(const ClipboardConversion&) = delete;
  ClipboardConversion& operator=(const ClipboardConversion&) = delete;

  bool pending() const { return outcome_ == Outcome::Pending; }
  Outcome outcome() const { return outcome_; }
  xcb_atom_t type() const { return type_; }
  std::uint8_t format() const { return format_; }
  const std::string& bytes() const { return bytes_; }
  std::string takeBytes() { return std::move(bytes_); }
  // The value went on beyond the cap; what was read is its beginning.
  bool truncated() const { return truncated_; }

  // A format-32 value (an ATOM list such as TARGETS) as its items.
  std::vector<xcb_atom_t> atoms() const {
    std::vector<xcb_atom_t> items(format_ == 32 ? bytes_.size() / 4 : 0);
    if (!items.empty()) std::memcpy(items.data(), bytes_.data(), items.size() * 4);
    return items;
  }

  // True when the event was about this conversion's window.
  bool handle(const xcb_generic_event_t& event) {
    const std::uint8_t kind = event.response_type & 0x7F;
    if (kind == XCB_SELECTION_NOTIFY) {
      const auto& reply = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
      if (reply.requestor != window_) return false;
      if (outcome_ != Outcome::Pending || receivingChunks_ || reply.selection != atoms_[kClipboard] ||
          reply.target != target_)
        return true;
      if (reply.property == XCB_ATOM_NONE) outcome_ = Outcome::Refused;
      else if (reply.property == atoms_[kValueProperty]) takeReply();
      return true;
    }
    if (kind == XCB_PROPERTY_NOTIFY) {
      const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      if (change.window != window_) return false;
      // Before the reply, a new value is the INCR marker itself, not a chunk; deletions are ours.
      if (outcome_ == Outcome::Pending && receivingChunks_ && change.atom == atoms_[kValueProperty] &&
          change.state == XCB_PROPERTY_NEW_VALUE)
        takeChunk();
      return true;
    }
    return false;
  }

 private:
  struct Piece {
    bool present = false;
    bool fits = false;
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::string bytes;
  };

  // Reads the property and deletes it (which asks an INCR owner for the next chunk). One 32-bit
  // unit more than there is room for tells a value that goes on beyond the cap from one that just
  // fits; of the first, only what fits is kept.
  Piece readProperty() {
    const std::size_t room = kMaxClipboardBytes - std::min(kMaxClipboardBytes, bytes_.size());
    const auto reply = own(xcb_get_property_reply(
        c_,
        xcb_get_property(c_, 1, window_, atoms_[kValueProperty], XCB_GET_PROPERTY_TYPE_ANY, 0,
                         static_cast<std::uint32_t>(room / 4 + 1)),
        nullptr));
    Piece piece;
    if (!reply || reply->type == XCB_ATOM_NONE) return piece;
    piece.present = true;
    piece.type = reply->type;
    piece.format = reply->format;
    const auto size = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
    piece.fits = reply->bytes_after == 0 && size <= room;
    piece.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.get())), std::min(size, room));
    // Only a property read to its end is deleted by the read itself.
    if (!piece.fits) xcb_delete_property(c_, window_, atoms_[kValueProperty]);
    return piece;
  }

  void takeReply() {
    Piece piece = readProperty();
    if (!piece.present) {
      outcome_ = Outcome::Refused;
    } else if (piece.type == atoms_[kIncr] && piece.fits) {
      receivingChunks_ = true;  // reading the marker deleted it, which starts the chunks
    } else {
      type_ = piece.type;
      format_ = piece.format;
      bytes_ = std::move(piece.bytes);
      truncated_ = !piece.fits;
      outcome_ = Outcome::Converted;
    }
  }

  void takeChunk() {
    Piece piece = readProperty();
    if (!piece.present) return;  // already read: nothing new
    if (type_ == XCB_ATOM_NONE) {
      type_ = piece.type;
      format_ = piece.format;
    }
    bytes_ += piece.bytes;
    // Only an empty chunk ends the value; at the cap we stop reading, and the owner's further
    // chunks go to a window that will soon be gone.
    if (piece.bytes.empty() || !piece.fits) {
      truncated_ = !piece.fits;
      outcome_ = Outcome::Converted;
    }
  }

  xcb_connection_t* c_;
  const Atoms& atoms_;
  xcb_atom_t target_;
  xcb_window_t window_;
  Outcome outcome_ = Outcome::Pending;
  bool receivingChunks_ = false;
  bool truncated_ = false;
  xcb_atom_t type_ = XCB_ATOM_NONE;
  std::uint8_t format_ = 0;
  std::string bytes_;
};

// Runs conversions that have been asked for until all have an outcome, the deadline has passed
// (those still pending then stay so), or the connection is lost.
void finishTogether(xcb_connection_t* c, std::initializer_list<ClipboardConversion*> conversions,
                    std::int64_t deadline) {
  auto pending = [&] {
    return std::any_of(conversions.begin(), conversions.end(), [](auto* conversion) { return conversion->pending(); });
  };
  while (pending() && !xcb_connection_has_error(c)) {
    const bool handled = turnEventLoop(c, deadline, [&](const xcb_generic_event_t& event) {
      for (auto* conversion : conversions)
        if (conversion->handle(event)) break;
    });
    if (!handled && monotonicMicroseconds() >= deadline) break;
  }
}

// The name of a value's type, which decides how its bytes decode; asked of the server only for
// a type that is none of the usual ones.
std::string typeName(xcb_connection_t* c, const Atoms& atoms, xcb_atom_t type) {
  if (type == XCB_ATOM_STRING) return "STRING";
  for (int i = 0; i < kAtomCount; ++i)
    if (atoms[i] == type) return kAtomNames[i];
  const auto reply = own(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, type), nullptr));
  if (!reply) return {};
  return std::string(xcb_get_atom_name_name(reply.get()), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

// The text up to the end of its `count`th line (a line feed ends a line), or all of it.
std::string_view firstLines(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t line = 0; line < count; ++line) {
    end = text.find('\n', end);
    if (end == std::string_view::npos) return text;
    ++end;
  }
  return text.substr(0, end);
}

// The URIs in a converted value, or nothing when it does not decode or is not that format.
std::optional<std::vector<std::string>> entriesOf(xcb_connection_t* c, const Atoms& atoms, const char* target,
                                                  ClipboardConversion& conversion) {
  SelectionValue value;
  value.type = typeName(c, atoms, conversion.type());
  value.format = conversion.format();
  value.bytes = conversion.takeBytes();  // a value can be megabytes: never held twice here
  // Of a value cut at the cap, the lines read whole; a line cut short could name another file
  // (or be half a character).
  if (conversion.truncated()) {
    const auto end = value.bytes.rfind('\n');
    value.bytes.resize(end == std::string::npos ? 0 : end + 1);
  }
  const auto text = decodeTargetText(target, value);
  if (!text) return std::nullopt;
  // gnome-copied-files has one line more (copy or cut) before the URIs.
  const std::string_view lines = firstLines(*text, kMaxClipboardLines + 1);
  if (target == std::string_view(kUriListTarget)) return uriListEntries(lines);
  return gnomeCopiedFilesEntries(lines);
}

}  // namespace

std::optional<std::vector<std::string>> readClipboardURIs(xcb_connection_t* c, xcb_window_t root,
                                                          std::int64_t conversionTimeout) {
  if (xcb_connection_has_error(c)) return std::nullopt;
  const auto interned = internAtoms(c, kAtomNames);
  if (!interned) return std::nullopt;
  const Atoms& atoms = *interned;
  using Outcome = ClipboardConversion::Outcome;

  // TARGETS decides which answer counts, but the owner is asked for text/uri-list at the same
  // time: almost every file list is offered that way, so the common read costs the owner one
  // wake-up instead of two. An owner that does not offer it just refuses.
  ClipboardConversion targets(c, root, atoms, atoms[kTargets]);
  ClipboardConversion list(c, root, atoms, atoms[kUriList]);
  finishTogether(c, {&targets, &list}, monotonicMicroseconds() + conversionTimeout);
  if (targets.pending()) return std::nullopt;

  // An owner that refuses TARGETS may still convert the list itself (older toolkits); with
  // TARGETS only what it offers counts.
  const bool offersKnown = targets.outcome() == Outcome::Converted;
  const std::vector<xcb_atom_t> offered = offersKnown ? targets.atoms() : std::vector<xcb_atom_t>{};
  auto offers = [&](xcb_atom_t target) {
    return !offersKnown || std::find(offered.begin(), offered.end(), target) != offered.end();
  };
  if (offers(atoms[kUriList])) {
    if (list.pending()) return std::nullopt;
    if (list.outcome() == Outcome::Converted) {
      if (auto entries = entriesOf(c, atoms, kUriListTarget, list)) return entries;
    }
  }
  if (!offers(atoms[kGnomeCopiedFiles])) return std::vector<std::string>{};
  // Both refused without a word about targets: perhaps nobody owns the clipboard, in which case
  // the server itself refused, and there is nobody to ask again.
  if (!offersKnown) {
    const auto owner =
        own(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atoms[kClipboard]), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE) return std::vector<std::string>{};
  }
  ClipboardConversion gnome(c, root, atoms, atoms[kGnomeCopiedFiles]);
  finishTogether(c, {&gnome}, monotonicMicroseconds() + conversionTimeout);
  if (gnome.pending()) return std::nullopt;
  if (gnome.outcome() == Outcome::Converted) {
    if (auto entries = entriesOf(c, atoms, kGnomeCopiedFilesTarget, gnome)) return entries;
  }
  return std::vector<std::string>{};
}

}  // namespace platform::x11
