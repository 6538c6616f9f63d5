#pragma once
// Taking a snapshot of what a selection's owner offers: its TARGETS, then the text targets one
// after another, all within one deadline. Runs on events handed to it (inside a monitor's wait),
// or blocks on the connection (snapshotSelection, for one-shot readers of CLIPBOARD).
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_selection_contents.h"
#include "platform/x11/x11_selection_transfer.h"

namespace platform::x11 {

struct SnapshotOptions {
  std::size_t maxBytesPerTarget = 4 * 1024 * 1024;
  std::int64_t timeoutMicroseconds = 250000;  // for the whole snapshot, type names included
  // A property of the owner's window listing its types as atoms, read when TARGETS is refused
  // or unanswered (XdndTypeList for drags); empty for none.
  std::string typeListProperty;
  // Any client can offer a list of a million atoms with names of up to 64 KB each. Real owners
  // offer a few dozen types; these bounds keep a hostile list from costing time and memory
  // without end. Types past them are left out of the snapshot.
  std::size_t maxTypes = 16384;
  std::size_t maxTypeNameBytes = 4 * 1024 * 1024;
  // All the text targets together; the last one read may pass it by up to maxBytesPerTarget.
  std::size_t maxValueBytes = 16 * 1024 * 1024;
};

class SelectionSnapshotter {
 public:
  SelectionSnapshotter(Connection& connection, Atom selection, SnapshotOptions options);

  // Starts a snapshot of the owner that `owner` names (None when unknown), giving up one in
  // progress. `now` is the monotonic clock in microseconds.
  void begin(Window owner, std::int64_t now);
  // Offers an event; true when it was the snapshot's.
  bool handleEvent(const XEvent& event);
  // Ends the snapshot in progress once the clock has reached its deadline.
  void advance(std::int64_t now);

  bool inProgress() const { return phase_ == Phase::Types || phase_ == Phase::Names || phase_ == Phase::Values; }
  // The type names are looked up in slices that the caller schedules between its own work (a
  // long list must not hold up a monitor's tick): true while there is a slice to do.
  bool hasWork() const { return phase_ == Phase::Names; }
  // Looks names up until the monotonic clock reaches `sliceEnd` (or the snapshot's deadline).
  void work(std::int64_t sliceEnd);
  std::int64_t deadline() const { return deadline_; }
  // The finished snapshot, handed out once.
  std::optional<SelectionContents> takeResult();

 private:
  enum class Phase { Idle, Types, Names, Values, Done };
  // Atoms whose names one blocking call asks for: a bound on how long a slice can overrun.
  static constexpr std::size_t kNameBatch = 256;

  void collect();
  void learnTypes(const Conversion& targets);
  void addTypes(const std::vector<Atom>& atoms, const std::vector<std::string>& names);
  void endNames();
  std::vector<Atom> typeListFallback(unsigned long maxAtoms);
  void requestNext();
  void finish();

  Connection& connection_;
  SelectionTransfer transfer_;
  SnapshotOptions options_;
  Atom targetsAtom_;
  Window owner_ = None;
  Phase phase_ = Phase::Idle;
  std::int64_t deadline_ = 0;
  std::vector<Atom> offered_;  // the atoms whose names are being looked up
  std::size_t named_ = 0;
  std::size_t typeNameBytes_ = 0;
  std::vector<std::pair<std::string, Atom>> toRead_;
  std::unordered_set<std::string> toReadNames_;
  std::size_t next_ = 0;
  std::size_t valueBytes_ = 0;
  SelectionContents contents_;
};

// The selection's current owner's offer, taken by blocking on the connection until it is complete
// or the timeout has passed. Events that are not the snapshot's go to `other` (may be empty).
SelectionContents snapshotSelection(Connection& connection, Atom selection, const SnapshotOptions& options,
                                    const std::function<void(const XEvent&)>& other = {});

}  // namespace platform::x11
