#include "platform/x11/x11_drag_monitor.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_drag_pasteboard.h"

namespace platform::x11 {
namespace {

class X11DragMonitor;

class X11WheelMonitor : public WheelMonitor {
 public:
  explicit X11WheelMonitor(X11DragMonitor& owner) : owner_(owner) {}
  ~X11WheelMonitor() override;

 private:
  X11DragMonitor& owner_;
};

class X11DragMonitor : public X11DragMonitorPlatform {
 public:
  X11DragMonitor(std::unique_ptr<Connection> connection, std::string& error)
      : connection_(std::move(connection)),
        watcher_(DragSelectionWatcher::create(*connection_, pasteboard_, error)) {
    if (watcher_) watchRawInput();
  }

  bool ready() const { return watcher_ != nullptr; }

  Pasteboard& dragPasteboard() override { return pasteboard_; }
  bool leftButtonDown() override {
    queryPointer();
    return leftDown_;
  }
  Point pointerLocation() override {
    queryPointer();
    return pointer_;
  }
  Instant now() override { return {monotonicMicroseconds()}; }
  std::int64_t currentUnixTime() override { return static_cast<std::int64_t>(std::time(nullptr)); }
  std::unique_ptr<WheelMonitor> installWheelMonitor(ScrollWheelHandler handler) override;
  bool wait(double seconds) override;
  LineOutput& output() override { return output_; }

  int exitStatus() const override { return connection_->lost() ? 1 : 0; }
  std::string stopMessage() const override {
    if (!connection_->lost()) return {};
    return "X11: lost the connection to display \"" + connection_->name() + "\" (the X server ended or dropped us)";
  }

  void removeWheelHandler() { wheelHandler_ = nullptr; }

 private:
  void watchRawInput();
  void selectRawInput(bool motion);
  void queryPointer();
  void dispatch(XEvent& event);
  bool stopped() const { return connection_->lost() || outputGone_ || output_.closed(); }

  std::unique_ptr<Connection> connection_;
  X11DragPasteboard pasteboard_;
  std::unique_ptr<DragSelectionWatcher> watcher_;
  StdoutLineOutput output_;
  bool outputGone_ = false;
  int inputOpcode_ = -1;  // XInput 2.1 or later is there: raw events arrive
  ScrollWheelHandler wheelHandler_;
  // One reading of the pointer serves a whole tick: one round trip instead of two. With raw
  // events, a reading also serves later ticks until a raw button or motion event says the
  // pointer changed (most idle ticks then talk to the server not at all), or until a second
  // has passed: a warp of the pointer by some program makes no raw event.
  static constexpr std::int64_t kPointerReadingMaxAge = 1000000;
  static constexpr std::int64_t kNameSliceMicroseconds = 5000;
  bool pointerRead_ = false;
  bool queriedSinceWait_ = true;
  bool pointerStale_ = true;
  bool motionSelected_ = false;
  std::int64_t pointerReadAt_ = 0;
  bool leftDown_ = false;
  Point pointer_;
};

X11WheelMonitor::~X11WheelMonitor() { owner_.removeWheelHandler(); }

void X11DragMonitor::watchRawInput() {
  Display* display = connection_->display();
  int opcode = 0, eventBase = 0, errorBase = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &eventBase, &errorBase)) return;
  int major = 2, minor = 2;
  // Raw events reach a client that does not grab from XInput 2.1 on, during other clients'
  // grabs too.
  if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) return;
  inputOpcode_ = opcode;
  selectRawInput(true);
}

// Raw motion comes at the device's rate while the pointer moves; one event is enough to know the
// reading is stale, so motion is selected only from one reading until the next motion.
void X11DragMonitor::selectRawInput(bool motion) {
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawButtonRelease);
  if (motion) XISetMask(bits, XI_RawMotion);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(connection_->display(), connection_->root(), &mask, 1);
  motionSelected_ = motion;
}

void X11DragMonitor::queryPointer() {
  if (pointerRead_ || connection_->lost()) return;
  const std::int64_t now = monotonicMicroseconds();
  if (inputOpcode_ >= 0 && !pointerStale_ && now - pointerReadAt_ < kPointerReadingMaxAge) {
    pointerRead_ = true;
    return;
  }
  // Selected before the query, which the server handles after it: a motion after the reading
  // is always reported.
  if (inputOpcode_ >= 0 && !motionSelected_) selectRawInput(true);
  Window root = None, child = None;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int mask = 0;
  // Root coordinates and the core button state, which stays down while a drag source holds its
  // pointer grab. Answers false when the pointer is on another screen; the root coordinates and
  // the mask are still those of the pointer.
  XQueryPointer(connection_->display(), connection_->root(), &root, &child, &rootX, &rootY, &x, &y, &mask);
  if (connection_->lost()) return;
  pointer_ = {static_cast<double>(rootX), static_cast<double>(rootY)};
  leftDown_ = (mask & Button1Mask) != 0;
  pointerRead_ = true;
  queriedSinceWait_ = true;
  pointerStale_ = false;
  pointerReadAt_ = now;
}

std::unique_ptr<WheelMonitor> X11DragMonitor::installWheelMonitor(ScrollWheelHandler handler) {
  if (inputOpcode_ < 0) return nullptr;
  wheelHandler_ = std::move(handler);
  return std::make_unique<X11WheelMonitor>(*this);
}

void X11DragMonitor::dispatch(XEvent& event) {
  if (watcher_->handleEvent(event)) return;
  if (event.type != GenericEvent || event.xcookie.extension != inputOpcode_ || inputOpcode_ < 0) return;
  if (!XGetEventData(connection_->display(), &event.xcookie)) return;
  pointerStale_ = true;
  if (event.xcookie.evtype == XI_RawMotion && motionSelected_) selectRawInput(false);
  if (event.xcookie.evtype == XI_RawButtonPress && wheelHandler_) {
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    // Buttons 4 and 5 are one notch up and down; 6 and 7 are horizontal. A touchpad's smooth
    // scrolling arrives here too, as emulated button presses, and is counted as notches: the
    // valuators that carry its precise deltas are not read, so no motion is counted twice.
    if (raw->detail == 4 || raw->detail == 5) {
      ScrollWheelEvent wheel;
      wheel.hasPreciseScrollingDeltas = false;
      wheel.scrollingDeltaY = raw->detail == 4 ? 1.0 : -1.0;
      wheelHandler_(wheel);
    }
  }
  XFreeEventData(connection_->display(), &event.xcookie);
}

bool X11DragMonitor::wait(double seconds) {
  pointerRead_ = false;
  const std::int64_t deadline = monotonicMicroseconds() + std::llround(seconds * 1e6);
  // Asking Xlib for events costs a few system calls even when there are none, and that was most
  // of what an idle tick cost; so the connection is read only when there may be something: when
  // the tick talked to the server (its replies may have brought events along), when poll says
  // so, and after a snapshot ended at its deadline (its last round trips may have too).
  bool mayHaveEvents = queriedSinceWait_;
  queriedSinceWait_ = false;
  for (;;) {
    if (mayHaveEvents) connection_->drainEvents([this](XEvent& event) { dispatch(event); });
    if (watcher_->deadline()) {
      watcher_->advance(monotonicMicroseconds());
      if (!watcher_->deadline()) connection_->drainEvents([this](XEvent& event) { dispatch(event); });
    }
    // A long type list is named a slice at a time, so the tick still comes on time; the round
    // trips of a slice may bring events along.
    if (watcher_->hasWork()) {
      watcher_->work(std::min(deadline, monotonicMicroseconds() + kNameSliceMicroseconds));
      connection_->drainEvents([this](XEvent& event) { dispatch(event); });
    }
    if (stopped()) return false;
    const std::int64_t now = monotonicMicroseconds();
    if (now >= deadline) return true;
    const std::int64_t wake =
        watcher_->hasWork() ? now : std::min(deadline, watcher_->deadline().value_or(deadline));
    // Nothing is left unsent here: draining flushes, the pointer query is a round trip, and the
    // selection transfer flushes what it asks. Standard output is watched too: a reader that
    // went away ends the monitor at once, not at the next record it would have been sent.
    const Connection::WaitResult result = connection_->waitForInput(wake, STDOUT_FILENO, false);
    if (result.watchedFdGone) outputGone_ = true;
    mayHaveEvents = result.input;
  }
}

}  // namespace

std::unique_ptr<X11DragMonitorPlatform> openDragMonitorPlatform(std::string& error) {
  auto connection = Connection::open(error);
  if (!connection) return nullptr;
  auto platform = std::make_unique<X11DragMonitor>(std::move(connection), error);
  if (!platform->ready()) return nullptr;
  return platform;
}

}  // namespace platform::x11
