#include "platform/wayland/wayland_clipboard_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/wayland/wayland_client_library.h"
// (before the generated headers, whose inline requests it redirects)
#include "ext-data-control-v1-client.h"
#include "platform/serving_process.h"
#include "platform/wayland/wayland_data_control.h"
#include "platform/x11/x11_clipboard_formats.h"

namespace platform::wayland {
namespace {

constexpr std::int64_t kAfterDecisionMicroseconds = 3600LL * 1000000;

class ClipboardSource {
 public:
  ClipboardSource(DataControlConnection& connection, const std::vector<std::string>& uris)
      : connection_(connection), uriList_(x11::uriListText(uris)), gnomeCopiedFiles_(x11::gnomeCopiedFilesText(uris)) {}
  ~ClipboardSource() {
    for (auto& send : sends_) ::close(send.fd);
    if (!source_) return;
    if (wl_display_get_error(connection_.display()) == 0)
      wl_proxy_marshal_flags(source_, EXT_DATA_CONTROL_SOURCE_V1_DESTROY, nullptr, wl_proxy_get_version(source_),
                             WL_MARSHAL_FLAG_DESTROY);
    else
      wl_proxy_destroy(source_);
  }

  // Offers both formats, decides to take the clipboard, and sets the selection; true when the
  // compositor still holds our source after a round trip.
  bool take(ServingChannel& channel) {
    const auto& interfaces = connection_.interfaces();
    wl_proxy* manager = connection_.manager();
    source_ = wl_proxy_marshal_flags(manager, EXT_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE, interfaces.source,
                                     wl_proxy_get_version(manager), 0, nullptr);
    wl_proxy_add_listener(source_, reinterpret_cast<void (**)(void)>(const_cast<Events*>(&kEvents)), this);
    for (const char* type : {x11::kUriListTarget, x11::kGnomeCopiedFilesTarget})
      wl_proxy_marshal_flags(source_, EXT_DATA_CONTROL_SOURCE_V1_OFFER, nullptr, wl_proxy_get_version(source_), 0, type);
    // A compositor that answers now, before the deadline, is one whose answer to the selection
    // is worth waiting for after the decision.
    if (!connection_.roundtrip(channel.deadline()) || cancelled_ || !channel.decideToTake()) return false;
    wl_proxy* device = connection_.device();
    wl_proxy_marshal_flags(device, EXT_DATA_CONTROL_DEVICE_V1_SET_SELECTION, nullptr, wl_proxy_get_version(device), 0,
                           source_);
    // After the decision panescout waits for this answer whatever it takes: the hour only keeps
    // a compositor that stopped answering from holding this process for ever.
    return connection_.roundtrip(monotonicMicroseconds() + kAfterDecisionMicroseconds) && !cancelled_;
  }

  // Answers requests until the source is cancelled and every answer under way has been sent (or
  // its reader dropped), or the connection ends.
  void serve() {
    while (connection_.alive() && (!cancelled_ || !sends_.empty())) {
      const std::int64_t now = monotonicMicroseconds();
      std::erase_if(sends_, [now](const Send& send) {
        if (now - send.lastProgress < kStalledSendMicroseconds) return false;
        ::close(send.fd);
        return true;
      });
      std::vector<pollfd> writable;
      std::int64_t wake = now + 3600LL * 1000000;
      for (const auto& send : sends_) {
        writable.push_back({send.fd, POLLOUT, 0});
        wake = std::min(wake, send.lastProgress + kStalledSendMicroseconds);
      }
      if (!connection_.turn(wake, &writable)) break;
      for (std::size_t i = 0; i < writable.size() && i < sends_.size(); ++i)
        if (writable[i].revents) sends_[i].ready = true;
      progress();
    }
  }

 private:
  struct Send {
    int fd;
    const std::string* data;
    std::size_t sent;
    std::int64_t lastProgress;
    bool ready;
  };
  struct Events {
    void (*send)(void*, wl_proxy*, const char*, std::int32_t);
    void (*cancelled)(void*, wl_proxy*);
  };

  static void onSend(void* data, wl_proxy*, const char* type, std::int32_t fd) {
    auto* self = static_cast<ClipboardSource*>(data);
    const std::string_view wanted(type);
    const std::string* value = wanted == x11::kUriListTarget            ? &self->uriList_
                               : wanted == x11::kGnomeCopiedFilesTarget ? &self->gnomeCopiedFiles_
                                                                        : nullptr;
    if (!value) {
      ::close(fd);  // not offered: the reader sees an empty value
      return;
    }
    // Never blocking on one reader keeps every other one served.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    self->sends_.push_back({fd, value, 0, monotonicMicroseconds(), true});
  }
  static void onCancelled(void* data, wl_proxy*) { static_cast<ClipboardSource*>(data)->cancelled_ = true; }
  static constexpr Events kEvents = {onSend, onCancelled};

  // Writes what the ready readers take; a finished or failed answer closes its pipe.
  void progress() {
    std::erase_if(sends_, [](Send& send) {
      if (!send.ready) return false;
      send.ready = false;
      while (send.sent < send.data->size()) {
        const ssize_t written = ::write(send.fd, send.data->data() + send.sent, send.data->size() - send.sent);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) return false;
        if (written <= 0) break;  // the reader went away
        send.sent += static_cast<std::size_t>(written);
        send.lastProgress = monotonicMicroseconds();
      }
      ::close(send.fd);
      return true;
    });
  }

  DataControlConnection& connection_;
  std::string uriList_;
  std::string gnomeCopiedFiles_;
  wl_proxy* source_ = nullptr;
  bool cancelled_ = false;
  std::vector<Send> sends_;
};

}  // namespace

int runClipboardServer(const std::vector<std::string>& uris, ServingChannel& channel) {
  // The round trip after setting the selection also brings the device's reports.
  auto connection = DataControlConnection::open(channel.deadline(), /*awaitSelection=*/false);
  if (!connection) return kNoDataControl;
  ClipboardSource source(*connection, uris);
  const bool owned = source.take(channel);
  channel.report(owned);
  if (!owned) return 1;
  source.serve();
  return 0;
}

}  // namespace platform::wayland
