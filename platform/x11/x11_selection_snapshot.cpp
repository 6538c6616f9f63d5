/*
 * Takes a snapshot of a selection owner's offer as a state machine. Types waits for the TARGETS
 * conversion, Names looks the atom names up in batches within time slices, Values converts each
 * text target in turn through the one SelectionTransfer, and Done holds the contents until
 * takeResult hands them out. Events reach the transfer through handleEvent, and collect moves the
 * phases on whenever a conversion has finished. advance enforces the single deadline that begin
 * sets. snapshotSelection runs the same machine by blocking on the connection, and the caps in
 * SnapshotOptions bound the type count, name bytes and value bytes.
 */
#include "platform/x11/x11_selection_snapshot.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace platform::x11 {

SelectionSnapshotter::SelectionSnapshotter(Connection& connection, Atom selection, SnapshotOptions options)
    : connection_(connection),
      transfer_(connection, selection, options.maxBytesPerTarget),
      options_(std::move(options)),
      targetsAtom_(connection.atom("TARGETS")) {}

void SelectionSnapshotter::begin(Window owner, std::int64_t now) {
  // Abandoning the conversion in flight and dropping any leftover result keeps an answer meant for
  // the previous snapshot from being taken as this one's TARGETS reply.
  if (transfer_.busy()) transfer_.abandon();
  transfer_.takeResult();
  owner_ = owner;
  contents_ = SelectionContents{};
  offered_.clear();
  named_ = 0;
  typeNameBytes_ = 0;
  toRead_.clear();
  toReadNames_.clear();
  next_ = 0;
  valueBytes_ = 0;
  deadline_ = now + options_.timeoutMicroseconds;
  phase_ = Phase::Types;
  transfer_.start(targetsAtom_);
  // start may already have finished the conversion, as TimedOut when no requestor window could be
  // made, so collect runs at once instead of waiting for an event.
  collect();
}

bool SelectionSnapshotter::handleEvent(const XEvent& event) {
  if (!transfer_.handleEvent(event)) return false;
  collect();
  return true;
}

void SelectionSnapshotter::advance(std::int64_t now) {
  // Idle and Done fall through here, so calls after the snapshot has ended do nothing.
  if (!inProgress() || now < deadline_) return;
  transfer_.abandon();
  transfer_.takeResult();
  // An owner that never answered TARGETS may still have published its types on its window. That
  // is one property and one batch of names from the X server, whatever the owner does.
  if (phase_ == Phase::Types) {
    // Capped at one batch of atoms, at most kNameBatch, so the fallback costs one naming round
    // trip.
    const std::vector<Atom> atoms = typeListFallback(kNameBatch);
    if (!atoms.empty()) addTypes(atoms, connection_.atomNames(atoms));
  }
  finish();
}

std::optional<SelectionContents> SelectionSnapshotter::takeResult() {
  if (phase_ != Phase::Done) return std::nullopt;
  phase_ = Phase::Idle;
  // contents_ is left moved-from; begin resets it before it is used again.
  return std::move(contents_);
}

// Moves on when the conversion in flight has finished: from the type list to looking up its
// names, from one text target to the next, and from the last to the finished snapshot.
void SelectionSnapshotter::collect() {
  // This loops because requestNext can finish a conversion at once, for example when the requestor
  // window cannot be made, which leaves another result ready without any event.
  while (phase_ == Phase::Types || phase_ == Phase::Values) {
    auto result = transfer_.takeResult();
    if (!result) return;
    if (phase_ == Phase::Types) {
      learnTypes(*result);
      // The first slice at once: an ordinary list is named in one batch, without a detour.
      work(monotonicMicroseconds() + 2000);
      continue;
    }
    if (result->status == ConversionStatus::Converted) {
      // Each converted value costs a blocking round trip to name its type atom.
      const std::string type = atomNameText(connection_.atomNames({result->type}).front());
      // The total is counted after the value is stored, and requestNext checks it only before the
      // next conversion, so the last value can pass maxValueBytes.
      valueBytes_ += result->bytes.size();
      // Refused, TooLarge and TimedOut outcomes leave no entry in values.
      contents_.values[toRead_[next_].first] = SelectionValue{type, result->format, std::move(result->bytes)};
    }
    ++next_;
    requestNext();
  }
}

void SelectionSnapshotter::learnTypes(const Conversion& targets) {
  offered_.clear();
  // A Converted TARGETS answer that is not format 32 leaves offered_ empty, yet it still makes
  // types known as an empty list. Only a refused or unanswered TARGETS uses the fallback.
  if (targets.status == ConversionStatus::Converted && targets.format == 32) {
    offered_ = targets.atoms();
  } else if (targets.status != ConversionStatus::Converted) {
    offered_ = typeListFallback(4096);
    // toRead_ is empty here, so requestNext finishes the snapshot with types still nullopt.
    if (offered_.empty()) {  // types stay unknown
      phase_ = Phase::Values;
      requestNext();
      return;
    }
  }
  contents_.types.emplace();
  phase_ = Phase::Names;
}

void SelectionSnapshotter::work(std::int64_t sliceEnd) {
  // Each round checks the caps, the connection, the deadline and the slice before the next
  // blocking batch, so a slice can overrun by at most one batch.
  while (phase_ == Phase::Names) {
    if (named_ >= offered_.size() || contents_.types->size() >= options_.maxTypes ||
        typeNameBytes_ >= options_.maxTypeNameBytes || connection_.lost()) {
      endNames();
      return;
    }
    const std::int64_t now = monotonicMicroseconds();
    if (now >= deadline_) {
      // finish is used rather than endNames: once the deadline has passed, no text target is read.
      finish();  // with the types named so far
      return;
    }
    if (now >= sliceEnd) return;
    // For example, with 600 atoms offered and 512 already named, count is min(256, 88) = 88.
    const std::size_t count = std::min(kNameBatch, offered_.size() - named_);
    const std::vector<Atom> batch(offered_.begin() + static_cast<std::ptrdiff_t>(named_),
                                  offered_.begin() + static_cast<std::ptrdiff_t>(named_ + count));
    named_ += count;
    addTypes(batch, connection_.atomNames(batch));
  }
}

void SelectionSnapshotter::addTypes(const std::vector<Atom>& atoms, const std::vector<std::string>& names) {
  if (!contents_.types) contents_.types.emplace();
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    // Unnamed atoms and meta targets are skipped before the caps are checked, so they never count
    // toward them.
    if (names[i].empty() || isMetaTarget(names[i])) continue;
    // The caps are checked before a name is added, so typeNameBytes_ can pass maxTypeNameBytes by
    // one name.
    if (typeNameBytes_ >= options_.maxTypeNameBytes || contents_.types->size() >= options_.maxTypes) return;
    std::string name = atomNameText(names[i]);
    typeNameBytes_ += name.size();
    // toReadNames_ makes a target offered twice be converted once, while types keeps both entries.
    if (isTextTarget(name) && toReadNames_.insert(name).second) toRead_.emplace_back(name, atoms[i]);
    contents_.types->push_back(std::move(name));
  }
}

void SelectionSnapshotter::endNames() {
  offered_ = {};
  phase_ = Phase::Values;
  requestNext();
}

std::vector<Atom> SelectionSnapshotter::typeListFallback(unsigned long maxAtoms) {
  std::vector<Atom> atoms;
  // Nothing is read when no property is configured, the owner is unknown or the connection is
  // lost.
  if (options_.typeListProperty.empty() || owner_ == None || connection_.lost()) return atoms;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(connection_.display(), owner_, connection_.atom(options_.typeListProperty), 0,
                                        static_cast<long>(maxAtoms), False, XA_ATOM, &type, &format, &count, &after,
                                        &data);
  if (status == Success && type == XA_ATOM && format == 32) {
    // Xlib returns format 32 data as an array of long whatever the width of long, so the items are
    // read as long.
    const long* items = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < count; ++i) atoms.push_back(static_cast<Atom>(items[i]));
  }
  if (data) XFree(data);
  return atoms;
}

void SelectionSnapshotter::requestNext() {
  if (phase_ != Phase::Values) return;
  if (next_ >= toRead_.size() || valueBytes_ >= options_.maxValueBytes || connection_.lost()) {
    finish();
    return;
  }
  transfer_.start(toRead_[next_].second);
}

void SelectionSnapshotter::finish() {
  // Only the scratch lists are dropped; types and values stay in contents_ for takeResult.
  offered_ = {};
  toReadNames_ = {};
  phase_ = Phase::Done;
}

SelectionContents snapshotSelection(Connection& connection, Atom selection, const SnapshotOptions& options,
                                    const std::function<void(const XEvent&)>& other) {
  // With a lost connection or no owner, the contents are empty and types stays nullopt.
  if (connection.lost()) return {};
  const Window owner = XGetSelectionOwner(connection.display(), selection);
  if (owner == None) return {};
  SelectionSnapshotter snapshotter(connection, selection, options);
  snapshotter.begin(owner, monotonicMicroseconds());
  while (snapshotter.inProgress()) {
    if (snapshotter.hasWork()) snapshotter.work(snapshotter.deadline());
    connection.drainEvents([&](const XEvent& event) {
      if (!snapshotter.handleEvent(event) && other) other(event);
    });
    snapshotter.advance(monotonicMicroseconds());
    if (!snapshotter.inProgress()) break;
    // With a lost connection, waiting would never see input; advancing to the deadline ends the
    // snapshot on the next check.
    if (connection.lost()) snapshotter.advance(snapshotter.deadline());
    else connection.waitForInput(snapshotter.deadline());
  }
  // The loop ends only in Done, so a result is present here.
  return snapshotter.takeResult().value_or(SelectionContents{});
}

}  // namespace platform::x11
