#include "platform/x11/x11_clipboard_reader.h"

#include <algorithm>
#include <iterator>

#include "platform/x11/x11_clipboard_formats.h"
#include "platform/x11/x11_selection_contents.h"
#include "platform/x11/x11_selection_transfer.h"

namespace platform::x11 {
namespace {

// Every atom a read may need, interned in one round trip; the connection's own look-ups are then
// answered from Xlib's cache. (The transfer's property name is only prefetched here: should it
// change, the read stays correct and costs one round trip more.)
void internAtoms(Connection& connection) {
  const char* names[] = {"CLIPBOARD", "TARGETS", "INCR", "_DESKHAND_SELECTION_VALUE", kUriListTarget,
                         kGnomeCopiedFilesTarget, "UTF8_STRING", "STRING"};
  Atom atoms[std::size(names)];
  XInternAtoms(connection.display(), const_cast<char**>(names), static_cast<int>(std::size(names)), False, atoms);
  for (const char* name : names) connection.atom(name);
}

// Runs the conversions that have been started, each on its own requestor window, until all have
// finished or the deadline has passed; those still running then count as timed out.
void finishTogether(Connection& connection, std::initializer_list<SelectionTransfer*> transfers,
                    std::int64_t deadline) {
  auto busy = [&] { return std::any_of(transfers.begin(), transfers.end(), [](auto* t) { return t->busy(); }); };
  while (true) {
    // Events can already sit in the library's queue, so it is emptied before every wait.
    connection.drainEvents([&](const XEvent& event) {
      for (auto* transfer : transfers)
        if (transfer->handleEvent(event)) break;
    });
    if (!busy()) return;
    if (connection.lost() || monotonicMicroseconds() >= deadline) break;
    connection.waitForInput(deadline);
  }
  for (auto* transfer : transfers) transfer->abandon();
}

Conversion outcome(SelectionTransfer& transfer, Atom target) {
  if (auto result = transfer.takeResult()) return std::move(*result);
  Conversion late;
  late.target = target;
  return late;
}

// The URIs in a converted value, or nothing when it does not decode or is not that format.
std::optional<std::vector<std::string>> entriesOf(Connection& connection, const char* target, const Conversion& value) {
  SelectionValue selectionValue;
  selectionValue.type = connection.atomNames({value.type}).front();
  selectionValue.format = value.format;
  selectionValue.bytes = value.bytes;
  const auto text = decodeTargetText(target, selectionValue);
  if (!text) return std::nullopt;
  if (target == std::string_view(kUriListTarget)) return uriListEntries(*text);
  return gnomeCopiedFilesEntries(*text);
}

}  // namespace

std::optional<std::vector<std::string>> readClipboardURIs(Connection& connection, std::int64_t conversionTimeout) {
  if (connection.lost()) return std::nullopt;
  internAtoms(connection);
  const Atom clipboard = connection.atom("CLIPBOARD");
  const Atom targetsAtom = connection.atom("TARGETS");
  const Atom uriList = connection.atom(kUriListTarget);
  const Atom gnomeCopiedFiles = connection.atom(kGnomeCopiedFilesTarget);

  // TARGETS decides which answer counts, but the owner is asked for text/uri-list at the same
  // time: almost every file list is offered that way, so the common read costs the owner one
  // wake-up instead of two. An owner that does not offer it just refuses.
  SelectionTransfer forTargets(connection, clipboard, kMaxClipboardBytes);
  SelectionTransfer forList(connection, clipboard, kMaxClipboardBytes);
  forTargets.start(targetsAtom);
  forList.start(uriList);
  finishTogether(connection, {&forTargets, &forList}, monotonicMicroseconds() + conversionTimeout);
  const Conversion targets = outcome(forTargets, targetsAtom);
  const Conversion list = outcome(forList, uriList);
  if (targets.status == ConversionStatus::TimedOut) return std::nullopt;

  // An owner that refuses TARGETS may still convert the list itself (older toolkits); with
  // TARGETS only what it offers counts.
  const bool offersKnown = targets.status == ConversionStatus::Converted;
  const std::vector<Atom> offered = offersKnown ? targets.atoms() : std::vector<Atom>{};
  auto offers = [&](Atom target) {
    return !offersKnown || std::find(offered.begin(), offered.end(), target) != offered.end();
  };
  if (offers(uriList)) {
    if (list.status == ConversionStatus::TimedOut) return std::nullopt;
    if (list.status == ConversionStatus::Converted) {
      if (auto entries = entriesOf(connection, kUriListTarget, list)) return entries;
    }
  }
  if (!offers(gnomeCopiedFiles)) return std::vector<std::string>{};
  // Both refused without a word about targets: perhaps nobody owns the clipboard, in which case
  // the server itself refused, and there is nobody to ask again.
  if (!offersKnown && XGetSelectionOwner(connection.display(), clipboard) == None) return std::vector<std::string>{};
  SelectionTransfer forGnome(connection, clipboard, kMaxClipboardBytes);
  forGnome.start(gnomeCopiedFiles);
  finishTogether(connection, {&forGnome}, monotonicMicroseconds() + conversionTimeout);
  const Conversion gnome = outcome(forGnome, gnomeCopiedFiles);
  if (gnome.status == ConversionStatus::TimedOut) return std::nullopt;
  if (gnome.status == ConversionStatus::Converted) {
    if (auto entries = entriesOf(connection, kGnomeCopiedFilesTarget, gnome)) return entries;
  }
  return std::vector<std::string>{};
}

}  // namespace platform::x11
