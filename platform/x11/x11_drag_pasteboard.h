#pragma once
// The drag pasteboard on X11 is the XdndSelection. Its change count moves by one for every new
// owner that XFixes reports; what the owner offers is read into a snapshot while the monitor
// waits, and the new count is published together with the finished snapshot (or with what was
// read when the snapshot's deadline passed), so a tick never waits for another program and never
// sees half a snapshot. Every read for a count is answered from its snapshot, also after the
// owner has let the selection go.
#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/pasteboard.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_selection_snapshot.h"

namespace platform::x11 {

class X11DragPasteboard : public ReadOnlyPasteboard {
 public:
  std::int64_t changeCount() override { return changeCount_; }
  // Every read for a count is answered from the snapshot published with it.
  bool contentsFixedPerChangeCount() const override { return true; }
  std::optional<std::vector<std::string>> types() override { return contents_.types; }
  std::optional<std::vector<PasteboardObject>> readURLs(bool fileURLsOnly) override;
  std::optional<std::string> stringForType(const std::string& type) override;
  std::optional<PropertyList> propertyListForType(const std::string& type) override;

  void publish(std::int64_t changeCount, SelectionContents contents);

 private:
  std::int64_t changeCount_ = 0;
  SelectionContents contents_;
  // While a drag is held the monitor asks the same questions about the same contents some 33
  // times a second; each answer is worked out (decoded, split into URLs) once per snapshot.
  std::map<std::string, std::optional<std::string>> strings_;
  std::optional<std::optional<std::vector<PasteboardObject>>> urls_;
};

// Follows the owners of XdndSelection and keeps the drag pasteboard up to date.
class DragSelectionWatcher {
 public:
  static constexpr std::int64_t kSnapshotTimeoutMicroseconds = 250000;
  // Browsers send text/html as UTF-16, so 200,000 characters of it take more than 400 KB.
  static constexpr std::size_t kMaxBytesPerTarget = 4 * 1024 * 1024;

  // Null when the server lacks XFixes, with a one-line `error` saying so.
  static std::unique_ptr<DragSelectionWatcher> create(Connection& connection, X11DragPasteboard& pasteboard,
                                                      std::string& error);

  // Offers an event; true when it was the watcher's.
  bool handleEvent(const XEvent& event);
  // Publishes the snapshot once it is complete or its deadline has passed.
  void advance(std::int64_t now);
  // When the snapshot in progress has to be ended, if one is.
  std::optional<std::int64_t> deadline() const;
  // The snapshot has type names to look up, in slices between the monitor's ticks.
  bool hasWork() const { return snapshotter_.hasWork(); }
  void work(std::int64_t sliceEnd);

 private:
  DragSelectionWatcher(Connection& connection, X11DragPasteboard& pasteboard, int eventBase);
  void publishIfDone();

  X11DragPasteboard& pasteboard_;
  int selectionNotifyType_;
  Atom selection_;
  std::int64_t owners_ = 0;
  SelectionSnapshotter snapshotter_;
};

}  // namespace platform::x11
