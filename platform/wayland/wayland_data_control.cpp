/*
 * Connects to the compositor that WAYLAND_DISPLAY names, learns the data-control manager and seat
 * from the registry, and gets a data device whose events build the Offer records. Each Offer
 * collects its MIME types, and the selection event marks the current one. turn() and roundtrip()
 * pump events against monotonic deadlines. Every request uses the ext opcodes, even when the wlr
 * interfaces are bound, which the static_asserts make sound.
 */
#include "platform/wayland/wayland_data_control.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/wayland/wayland_client_library.h"
// (before the generated headers, whose inline requests it redirects)
#include "ext-data-control-v1-client.h"
#include "wlr-data-control-unstable-v1-client.h"

namespace platform::wayland {
namespace {

// One implementation drives both protocols: their requests must sit at the same opcodes.
static_assert(EXT_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE == ZWLR_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE);
static_assert(EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE == ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE);
static_assert(EXT_DATA_CONTROL_MANAGER_V1_DESTROY == ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_SET_SELECTION == ZWLR_DATA_CONTROL_DEVICE_V1_SET_SELECTION);
static_assert(EXT_DATA_CONTROL_DEVICE_V1_DESTROY == ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_SOURCE_V1_OFFER == ZWLR_DATA_CONTROL_SOURCE_V1_OFFER);
static_assert(EXT_DATA_CONTROL_SOURCE_V1_DESTROY == ZWLR_DATA_CONTROL_SOURCE_V1_DESTROY);
static_assert(EXT_DATA_CONTROL_OFFER_V1_RECEIVE == ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE);
static_assert(EXT_DATA_CONTROL_OFFER_V1_DESTROY == ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);

// The interface tables pass as proxy interfaces to the registry bind and the constructing
// requests, so the compositor sees the protocol that was actually bound.
constexpr DataControlInterfaces kExtDataControl = {"ext_data_control_manager_v1", &ext_data_control_manager_v1_interface,
                                                   &ext_data_control_device_v1_interface,
                                                   &ext_data_control_source_v1_interface,
                                                   &ext_data_control_offer_v1_interface};
constexpr DataControlInterfaces kWlrDataControl = {
    "zwlr_data_control_manager_v1", &zwlr_data_control_manager_v1_interface, &zwlr_data_control_device_v1_interface,
    &zwlr_data_control_source_v1_interface, &zwlr_data_control_offer_v1_interface};

// A null proxy is skipped. Otherwise the destroy request is sent and the proxy is freed in one
// call.
void destroyProxy(wl_proxy* proxy, std::uint32_t opcode) {
  if (proxy) wl_proxy_marshal_flags(proxy, opcode, nullptr, wl_proxy_get_version(proxy), WL_MARSHAL_FLAG_DESTROY);
}

}  // namespace

std::int64_t monotonicMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Microseconds from seconds and nanoseconds, e.g. 2 s and 1500999 ns give 2000000 + 1500 =
  // 2001500.
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Ties an offer proxy to the MIME types announced for it, in announcement order, duplicates kept.
struct DataControlConnection::Offer {
  wl_proxy* proxy;
  std::vector<std::string> types;
};

// The event handlers, in the order the protocols declare the events.
struct DataControlConnection::Listeners {
  static void global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* self = static_cast<DataControlConnection*>(data);
    const std::string_view offered(interface);
    if (offered == kExtDataControl.managerName) {
      // If wlr was announced earlier it is overwritten here; if ext came first, the wlr branch
      // below is skipped.
      self->interfaces_ = &kExtDataControl;  // preferred whichever comes first
      self->managerGlobal_ = name;
    } else if (offered == kWlrDataControl.managerName && self->interfaces_ != &kExtDataControl) {
      self->interfaces_ = &kWlrDataControl;
      self->managerGlobal_ = name;
    } else if (offered == "wl_seat" && self->seatGlobal_ == 0) {
      self->seatGlobal_ = name;
    }
  }
  // Removals are ignored: the bound globals stay as they are.
  static void globalRemove(void*, wl_registry*, std::uint32_t) {}

  static void dataOffer(void* data, wl_proxy*, wl_proxy* offer) {
    auto* self = static_cast<DataControlConnection*>(data);
    // Each Offer is heap-held, so the pointer given as listener data stays valid when offers_
    // grows.
    self->offers_.push_back(std::make_unique<Offer>(Offer{offer, {}}));
    wl_proxy_add_listener(offer, reinterpret_cast<void (**)(void)>(const_cast<OfferEvents*>(&kOfferEvents)),
                          self->offers_.back().get());
  }
  // A null offer means the clipboard is empty. The same offer announced again is kept, not
  // dropped.
  static void selection(void* data, wl_proxy*, wl_proxy* offer) {
    auto* self = static_cast<DataControlConnection*>(data);
    // The previous offer is over once another replaces it.
    if (self->selection_ && self->selection_ != offer) self->dropOffer(self->selection_);
    self->selection_ = offer;
  }
  static void finished(void* data, wl_proxy*) { static_cast<DataControlConnection*>(data)->finished_ = true; }
  static void primarySelection(void* data, wl_proxy*, wl_proxy* offer) {
    // Only the clipboard counts; the primary selection's offers are let go at once.
    if (offer) static_cast<DataControlConnection*>(data)->dropOffer(offer);
  }
  // Listener data here is the Offer record, not the connection.
  static void offerType(void* data, wl_proxy*, const char* type) {
    static_cast<Offer*>(data)->types.emplace_back(type);
  }

  // Passed to libwayland as an array of handlers, so field order must match the event order and no
  // field may be added between them.
  struct DeviceEvents {
    void (*dataOffer)(void*, wl_proxy*, wl_proxy*);
    void (*selection)(void*, wl_proxy*, wl_proxy*);
    void (*finished)(void*, wl_proxy*);
    void (*primarySelection)(void*, wl_proxy*, wl_proxy*);
  };
  struct OfferEvents {
    void (*offer)(void*, wl_proxy*, const char*);
  };
  static constexpr wl_registry_listener kRegistryEvents = {global, globalRemove};
  static constexpr DeviceEvents kDeviceEvents = {dataOffer, selection, finished, primarySelection};
  static constexpr OfferEvents kOfferEvents = {offerType};
};

// The proxy is destroyed even when no record holds it, as happens for primary-selection offers.
void DataControlConnection::dropOffer(wl_proxy* offer) {
  auto it = std::find_if(offers_.begin(), offers_.end(), [offer](const auto& held) { return held->proxy == offer; });
  if (it != offers_.end()) offers_.erase(it);
  destroyProxy(offer, EXT_DATA_CONTROL_OFFER_V1_DESTROY);
}

std::unique_ptr<DataControlConnection> DataControlConnection::open(std::int64_t deadline, bool awaitSelection) {
  // Only a session that names its display counts: libwayland would otherwise try "wayland-0".
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name || !loadWaylandClient()) return nullptr;
  // If any step below fails, the unique_ptr's destructor releases whatever was already created.
  std::unique_ptr<DataControlConnection> self(new DataControlConnection);
  self->display_ = wl_display_connect(nullptr);
  if (!self->display_) return nullptr;
  auto* registry = wl_display_get_registry(self->display_);
  self->registry_ = reinterpret_cast<wl_proxy*>(registry);
  wl_registry_add_listener(registry, &Listeners::kRegistryEvents, self.get());
  // This round trip delivers the registry globals. Without a manager or a seat the connection is
  // useless.
  if (!self->roundtrip(deadline) || !self->interfaces_ || self->seatGlobal_ == 0) return nullptr;

  // Version 1 of either manager does all that is needed here.
  self->manager_ = static_cast<wl_proxy*>(wl_registry_bind(registry, self->managerGlobal_, self->interfaces_->manager, 1));
  self->seat_ = static_cast<wl_proxy*>(wl_registry_bind(registry, self->seatGlobal_, &wl_seat_interface, 1));
  // The nullptr takes the place of the new device's id; the seat follows as the request's
  // argument.
  self->device_ = wl_proxy_marshal_flags(self->manager_, EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE,
                                         self->interfaces_->device, wl_proxy_get_version(self->manager_), 0, nullptr,
                                         self->seat_);
  wl_proxy_add_listener(self->device_,
                        reinterpret_cast<void (**)(void)>(const_cast<Listeners::DeviceEvents*>(&Listeners::kDeviceEvents)),
                        self.get());
  // The device reports the clipboard's offer as soon as it exists.
  if (awaitSelection && !self->roundtrip(deadline)) return nullptr;
  return self;
}

// Offers and device go before the manager that created them. The final flush sends the destroy
// requests before the socket closes.
DataControlConnection::~DataControlConnection() {
  if (!display_) return;
  // The compositor ends what we leave behind when the connection closes, so a goodbye is only
  // said on a live connection; on a failed one the proxies are just freed.
  const bool live = wl_display_get_error(display_) == 0;
  auto release = [live](wl_proxy* proxy, std::uint32_t destroyOpcode) {
    if (!proxy) return;
    if (live) destroyProxy(proxy, destroyOpcode);
    else wl_proxy_destroy(proxy);
  };
  for (const auto& offer : offers_) release(offer->proxy, EXT_DATA_CONTROL_OFFER_V1_DESTROY);
  release(device_, EXT_DATA_CONTROL_DEVICE_V1_DESTROY);
  release(manager_, EXT_DATA_CONTROL_MANAGER_V1_DESTROY);
  // wl_registry has no destructor request, and wl_seat at version 1 has none either, so both are
  // only freed locally.
  if (seat_) wl_proxy_destroy(seat_);
  if (registry_) wl_proxy_destroy(registry_);
  if (live) wl_display_flush(display_);
  wl_display_disconnect(display_);
}

// The device's finished event counts as failure, as does any display error.
bool DataControlConnection::alive() const { return display_ && wl_display_get_error(display_) == 0 && !finished_; }

// Returns a copy, which is empty when there is no selection or no record for it.
std::vector<std::string> DataControlConnection::selectionTypes() const {
  for (const auto& offer : offers_)
    if (offer->proxy == selection_) return offer->types;
  return {};
}

bool DataControlConnection::turn(std::int64_t deadline, std::vector<pollfd>* extra) {
  if (wl_display_get_error(display_) != 0) return false;
  // Events already read are handled first: the caller may be waiting for one of them.
  const int pending = wl_display_dispatch_pending(display_);
  if (pending != 0) return pending > 0;
  // prepare_read fails while events are still queued, so those are dispatched and the read is
  // prepared again.
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) return false;
  }
  bool blocked = false;
  if (wl_display_flush(display_) < 0) {
    if (errno != EAGAIN) {
      wl_display_cancel_read(display_);
      return false;
    }
    blocked = true;  // the socket is full: wait until it takes more
  }
  // The display socket is always polled first; caller descriptors follow from index 1.
  std::vector<pollfd> fds{{wl_display_get_fd(display_), static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0}};
  if (extra) fds.insert(fds.end(), extra->begin(), extra->end());
  const std::int64_t left = std::max<std::int64_t>(0, deadline - monotonicMicroseconds());
  // The timeout is rounded up to whole milliseconds and capped to fit an int, e.g. 1500 µs left
  // gives 2 ms and none left gives 0, a plain check.
  const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<std::int64_t>((left + 999) / 1000, 1 << 30)));
  // A prepared read must end in exactly one read_events or cancel_read, whether or not the display
  // had anything.
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
    if (wl_display_read_events(display_) < 0) return false;
  } else {
    wl_display_cancel_read(display_);
  }
  if (extra)
    for (std::size_t i = 0; i < extra->size(); ++i) (*extra)[i].revents = ready > 0 ? fds[i + 1].revents : 0;
  return wl_display_dispatch_pending(display_) >= 0;
}

// Sends a sync request and turns the loop until its done event sets a flag on this frame.
bool DataControlConnection::roundtrip(std::int64_t deadline) {
  bool done = false;
  static constexpr wl_callback_listener kDone = {
      [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback* callback = wl_display_sync(display_);
  wl_callback_add_listener(callback, &kDone, &done);
  // Each turn waits at most until the same deadline, so a silent compositor costs that long.
  while (!done && monotonicMicroseconds() < deadline) {
    if (!turn(deadline)) break;
  }
  // A callback that never fired must not point at this frame later.
  wl_callback_destroy(callback);
  // A done event followed by a protocol error still counts as failure.
  return done && wl_display_get_error(display_) == 0;
}

}  // namespace platform::wayland
