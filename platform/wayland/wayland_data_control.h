#pragma once
// A connection to the Wayland display that WAYLAND_DISPLAY names, with the compositor's
// data-control manager bound: ext-data-control-v1 where it is offered, else
// zwlr-data-control-unstable-v1. Both carry the same requests and events in the same order, so
// one implementation drives either, with the interface tables of the one that was bound.
//
// Opening it costs one round trip for the globals, and one more for the data device's first report
// (the offer on the clipboard and its MIME types) when the caller needs that report. Every wait on
// the compositor has a deadline.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct wl_display;
struct wl_proxy;
struct wl_interface;
struct pollfd;

namespace platform::wayland {

struct DataControlInterfaces {
  const char* managerName;
  const wl_interface* manager;
  const wl_interface* device;
  const wl_interface* source;
  const wl_interface* offer;
};

class DataControlConnection {
 public:
  // Nothing when WAYLAND_DISPLAY is unset or cannot be reached, the compositor offers no
  // data-control manager or no seat, or it does not answer by the deadline.
  // With awaitSelection, the clipboard's current offer is known on return; a writer, which does
  // not care, saves that round trip.
  static std::unique_ptr<DataControlConnection> open(std::int64_t deadline, bool awaitSelection = true);
  ~DataControlConnection();
  DataControlConnection(const DataControlConnection&) = delete;
  DataControlConnection& operator=(const DataControlConnection&) = delete;

  wl_display* display() const { return display_; }
  const DataControlInterfaces& interfaces() const { return *interfaces_; }
  wl_proxy* manager() const { return manager_; }
  wl_proxy* device() const { return device_; }
  // False once the connection has failed (a protocol error included).
  bool alive() const;

  // The offer currently on the clipboard, or null when the clipboard is empty; with its MIME types.
  wl_proxy* selection() const { return selection_; }
  std::vector<std::string> selectionTypes() const;

  // Sends what is queued and dispatches events until the compositor has handled all of it; false
  // when the deadline passes first or the connection fails.
  bool roundtrip(std::int64_t deadline);
  // One turn of the event loop: sends what is queued, waits until the compositor has something
  // for us (or the deadline, or one of extra's descriptors is ready), and dispatches it. False
  // when the connection has failed.
  bool turn(std::int64_t deadline, std::vector<struct pollfd>* extra = nullptr);

 private:
  DataControlConnection() = default;
  // Lets an offer go that will not be read.
  void dropOffer(wl_proxy* offer);
  struct Offer;
  struct Listeners;
  friend struct Listeners;

  wl_display* display_ = nullptr;
  wl_proxy* registry_ = nullptr;
  const DataControlInterfaces* interfaces_ = nullptr;
  std::uint32_t managerGlobal_ = 0;
  std::uint32_t seatGlobal_ = 0;
  wl_proxy* manager_ = nullptr;
  wl_proxy* seat_ = nullptr;
  wl_proxy* device_ = nullptr;
  std::vector<std::unique_ptr<Offer>> offers_;
  wl_proxy* selection_ = nullptr;
  bool finished_ = false;
};

// Every wait here is measured on CLOCK_MONOTONIC in microseconds.
std::int64_t monotonicMicroseconds();

}  // namespace platform::wayland
