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
  if (transfer_.busy()) transfer_.abandon();
  transfer_.takeResult();
  owner_ = owner;
  contents_ = SelectionContents{};
  toRead_.clear();
  next_ = 0;
  deadline_ = now + options_.timeoutMicroseconds;
  phase_ = Phase::Types;
  transfer_.start(targetsAtom_);
  collect();
}

bool SelectionSnapshotter::handleEvent(const XEvent& event) {
  if (!transfer_.handleEvent(event)) return false;
  collect();
  return true;
}

void SelectionSnapshotter::advance(std::int64_t now) {
  if (!inProgress() || now < deadline_) return;
  transfer_.abandon();
  transfer_.takeResult();
  // An owner that never answered TARGETS may still have published its types on its window.
  if (phase_ == Phase::Types) {
    Conversion none;
    learnTypes(none);
  }
  finish();
}

std::optional<SelectionContents> SelectionSnapshotter::takeResult() {
  if (phase_ != Phase::Done) return std::nullopt;
  phase_ = Phase::Idle;
  return std::move(contents_);
}

// Moves on when the conversion in flight has finished: from the type list to the first text
// target, from one text target to the next, and from the last to the finished snapshot.
void SelectionSnapshotter::collect() {
  while (inProgress()) {
    auto result = transfer_.takeResult();
    if (!result) return;
    if (phase_ == Phase::Types) {
      learnTypes(*result);
      phase_ = Phase::Values;
    } else if (result->status == ConversionStatus::Converted) {
      const std::string type = connection_.atomNames({result->type}).front();
      contents_.values[toRead_[next_].first] = SelectionValue{type, result->format, std::move(result->bytes)};
      ++next_;
    } else {
      ++next_;
    }
    requestNext();
  }
}

void SelectionSnapshotter::learnTypes(const Conversion& targets) {
  std::vector<Atom> atoms;
  if (targets.status == ConversionStatus::Converted && targets.format == 32) atoms = targets.atoms();
  if (targets.status != ConversionStatus::Converted) atoms = typeListFallback();
  if (targets.status != ConversionStatus::Converted && atoms.empty()) return;  // types stay unknown
  const std::vector<std::string> names = connection_.atomNames(atoms);
  std::vector<std::string> types;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (names[i].empty() || isMetaTarget(names[i])) continue;
    types.push_back(names[i]);
    const bool seen = std::any_of(toRead_.begin(), toRead_.end(), [&](const auto& entry) { return entry.first == names[i]; });
    if (!seen && isTextTarget(names[i])) toRead_.emplace_back(names[i], atoms[i]);
  }
  contents_.types = std::move(types);
}

std::vector<Atom> SelectionSnapshotter::typeListFallback() {
  std::vector<Atom> atoms;
  if (options_.typeListProperty.empty() || owner_ == None || connection_.lost()) return atoms;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(connection_.display(), owner_, connection_.atom(options_.typeListProperty), 0,
                                        4096, False, XA_ATOM, &type, &format, &count, &after, &data);
  if (status == Success && type == XA_ATOM && format == 32) {
    const long* items = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < count; ++i) atoms.push_back(static_cast<Atom>(items[i]));
  }
  if (data) XFree(data);
  return atoms;
}

void SelectionSnapshotter::requestNext() {
  if (phase_ != Phase::Values) return;
  if (next_ >= toRead_.size() || connection_.lost()) {
    finish();
    return;
  }
  transfer_.start(toRead_[next_].second);
}

void SelectionSnapshotter::finish() { phase_ = Phase::Done; }

SelectionContents snapshotSelection(Connection& connection, Atom selection, const SnapshotOptions& options,
                                    const std::function<void(const XEvent&)>& other) {
  if (connection.lost()) return {};
  const Window owner = XGetSelectionOwner(connection.display(), selection);
  if (owner == None) return {};
  SelectionSnapshotter snapshotter(connection, selection, options);
  snapshotter.begin(owner, monotonicMicroseconds());
  while (snapshotter.inProgress()) {
    connection.drainEvents([&](const XEvent& event) {
      if (!snapshotter.handleEvent(event) && other) other(event);
    });
    snapshotter.advance(monotonicMicroseconds());
    if (!snapshotter.inProgress()) break;
    if (connection.lost()) snapshotter.advance(snapshotter.deadline());
    else connection.waitForInput(snapshotter.deadline());
  }
  return snapshotter.takeResult().value_or(SelectionContents{});
}

}  // namespace platform::x11
