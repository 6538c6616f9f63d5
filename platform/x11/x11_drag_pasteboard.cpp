#include "platform/x11/x11_drag_pasteboard.h"

#include <X11/extensions/Xfixes.h>

namespace platform::x11 {
namespace {

SnapshotOptions dragSnapshotOptions() {
  SnapshotOptions options;
  options.maxBytesPerTarget = DragSelectionWatcher::kMaxBytesPerTarget;
  options.timeoutMicroseconds = DragSelectionWatcher::kSnapshotTimeoutMicroseconds;
  // Sources with more than three types list them here for drop targets; it is the only way to
  // learn the types of a source that refuses outside readers.
  options.typeListProperty = "XdndTypeList";
  return options;
}

}  // namespace

std::optional<std::vector<PasteboardObject>> X11DragPasteboard::readURLs(bool fileURLsOnly) {
  if (fileURLsOnly) return x11::readURLs(contents_, true);  // not a question the monitor asks
  if (!urls_) urls_ = x11::readURLs(contents_, false);
  return *urls_;
}

std::optional<std::string> X11DragPasteboard::stringForType(const std::string& type) {
  auto it = strings_.find(type);
  if (it == strings_.end()) it = strings_.emplace(type, x11::stringForType(contents_, type)).first;
  return it->second;
}

std::optional<PropertyList> X11DragPasteboard::propertyListForType(const std::string& type) {
  auto text = stringForType(type);
  if (!text) return std::nullopt;
  return PropertyList::string(std::move(*text));
}

void X11DragPasteboard::publish(std::int64_t changeCount, SelectionContents contents) {
  changeCount_ = changeCount;
  contents_ = std::move(contents);
  strings_.clear();
  urls_.reset();
}

std::unique_ptr<DragSelectionWatcher> DragSelectionWatcher::create(Connection& connection, X11DragPasteboard& pasteboard,
                                                                   std::string& error) {
  Display* display = connection.display();
  int eventBase = 0, errorBase = 0, major = 1, minor = 0;
  if (!XFixesQueryExtension(display, &eventBase, &errorBase) || !XFixesQueryVersion(display, &major, &minor) ||
      major < 1) {
    error = "X11: display \"" + connection.name() +
            "\" lacks the XFixes extension, which is needed to see drags begin";
    return nullptr;
  }
  auto watcher = std::unique_ptr<DragSelectionWatcher>(new DragSelectionWatcher(connection, pasteboard, eventBase));
  // Every new owner is a new drag, even when the same window takes the selection again; the other
  // two kinds report the selection going away, which changes nothing we have read.
  XFixesSelectSelectionInput(display, connection.root(), watcher->selection_,
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  return watcher;
}

DragSelectionWatcher::DragSelectionWatcher(Connection& connection, X11DragPasteboard& pasteboard, int eventBase)
    : pasteboard_(pasteboard),
      selectionNotifyType_(eventBase + XFixesSelectionNotify),
      selection_(connection.atom("XdndSelection")),
      snapshotter_(connection, selection_, dragSnapshotOptions()) {}

bool DragSelectionWatcher::handleEvent(const XEvent& event) {
  if (event.type == selectionNotifyType_) {
    const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    if (notice.selection != selection_ || notice.owner == None) return true;
    ++owners_;
    snapshotter_.begin(notice.owner, monotonicMicroseconds());
    publishIfDone();
    return true;
  }
  if (!snapshotter_.handleEvent(event)) return false;
  publishIfDone();
  return true;
}

void DragSelectionWatcher::advance(std::int64_t now) {
  snapshotter_.advance(now);
  publishIfDone();
}

void DragSelectionWatcher::work(std::int64_t sliceEnd) {
  snapshotter_.work(sliceEnd);
  publishIfDone();
}

std::optional<std::int64_t> DragSelectionWatcher::deadline() const {
  if (!snapshotter_.inProgress()) return std::nullopt;
  return snapshotter_.deadline();
}

void DragSelectionWatcher::publishIfDone() {
  if (auto contents = snapshotter_.takeResult()) pasteboard_.publish(owners_, std::move(*contents));
}

}  // namespace platform::x11
