// A Wayland display that offers a seat and the zwlr data-control manager and nothing else, and
// treats a selection it is handed as told on the command line, for the tests of panescout's
// refused writes:
//
//   fake-compositor keep      keeps the source (a write that works)
//   fake-compositor cancel    cancels the source at once
//   fake-compositor refuse    ends the connection with a protocol error on set_selection
//   fake-compositor hang      stops answering anything once the client asks for its data device,
//                             before any selection is set
//
// Options after the mode: --ext also offers ext_data_control_manager_v1 (the same protocol under
// its newer name); --offer URI puts an offer of text/uri-list on the clipboard, answered with the
// URI and CRLF. Listens on "wayland-fake" in XDG_RUNTIME_DIR, prints "ready" once it does, and
// "bound NAME" whenever a client binds a data-control manager.
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <wayland-server.h>

#include "ext-data-control-v1-server.h"
#include "wlr-data-control-unstable-v1-server.h"

// Both protocols have the same requests in the same order, so one set of handlers serves both;
// what differs is only the interface tables of the objects made.
struct Protocol {
  const struct wl_interface* manager;
  const struct wl_interface* device;
  const struct wl_interface* source;
  const struct wl_interface* offer;
};
static const struct Protocol wlr = {&zwlr_data_control_manager_v1_interface, &zwlr_data_control_device_v1_interface,
                                    &zwlr_data_control_source_v1_interface, &zwlr_data_control_offer_v1_interface};
static const struct Protocol ext = {&ext_data_control_manager_v1_interface, &ext_data_control_device_v1_interface,
                                    &ext_data_control_source_v1_interface, &ext_data_control_offer_v1_interface};

static const char* mode;
static const char* offeredUri;
static int hung;

static void destroyResource(struct wl_client* client, struct wl_resource* resource) {
  (void)client;
  wl_resource_destroy(resource);
}

static void offer(struct wl_client* client, struct wl_resource* resource, const char* type) {
  (void)client;
  (void)resource;
  (void)type;
}

static const struct zwlr_data_control_source_v1_interface sourceRequests = {offer, destroyResource};

static void setSelection(struct wl_client* client, struct wl_resource* device, struct wl_resource* source) {
  (void)client;
  if (!source) return;
  if (strcmp(mode, "cancel") == 0) {
    zwlr_data_control_source_v1_send_cancelled(source);
  } else if (strcmp(mode, "refuse") == 0) {
    wl_resource_post_error(device, ZWLR_DATA_CONTROL_DEVICE_V1_ERROR_USED_SOURCE, "refused by the test");
  }
}

static void setPrimarySelection(struct wl_client* client, struct wl_resource* device, struct wl_resource* source) {
  (void)client;
  (void)device;
  (void)source;
}

static const struct zwlr_data_control_device_v1_interface deviceRequests = {setSelection, destroyResource,
                                                                            setPrimarySelection};

static void receive(struct wl_client* client, struct wl_resource* resource, const char* type, int32_t fd) {
  (void)client;
  (void)resource;
  if (strcmp(type, "text/uri-list") == 0 && offeredUri) {
    dprintf(fd, "%s\r\n", offeredUri);
  }
  close(fd);
}

static const struct zwlr_data_control_offer_v1_interface offerRequests = {receive, destroyResource};

static void createDataSource(struct wl_client* client, struct wl_resource* manager, uint32_t id) {
  const struct Protocol* protocol = wl_resource_get_user_data(manager);
  struct wl_resource* source = wl_resource_create(client, protocol->source, wl_resource_get_version(manager), id);
  wl_resource_set_implementation(source, &sourceRequests, NULL, NULL);
}

static void getDataDevice(struct wl_client* client, struct wl_resource* manager, uint32_t id,
                          struct wl_resource* seat) {
  (void)seat;
  const struct Protocol* protocol = wl_resource_get_user_data(manager);
  const uint32_t version = wl_resource_get_version(manager);
  struct wl_resource* device = wl_resource_create(client, protocol->device, version, id);
  wl_resource_set_implementation(device, &deviceRequests, NULL, NULL);
  if (strcmp(mode, "hang") == 0) {
    hung = 1;
    return;
  }
  struct wl_resource* offer = NULL;
  if (offeredUri) {
    offer = wl_resource_create(client, protocol->offer, 1, 0);
    wl_resource_set_implementation(offer, &offerRequests, NULL, NULL);
    // data_offer and selection sit at the same event opcodes in both protocols.
    zwlr_data_control_device_v1_send_data_offer(device, offer);
    zwlr_data_control_offer_v1_send_offer(offer, "text/uri-list");
  }
  zwlr_data_control_device_v1_send_selection(device, offer);
}

static const struct zwlr_data_control_manager_v1_interface managerRequests = {createDataSource, getDataDevice,
                                                                              destroyResource};

static void bindManager(struct wl_client* client, void* data, uint32_t version, uint32_t id) {
  const struct Protocol* protocol = data;
  struct wl_resource* manager = wl_resource_create(client, protocol->manager, version, id);
  wl_resource_set_implementation(manager, &managerRequests, data, NULL);
  printf("bound %s\n", protocol->manager->name);
  fflush(stdout);
}

static void seatRelease(struct wl_client* client, struct wl_resource* resource) { destroyResource(client, resource); }
static void seatGet(struct wl_client* client, struct wl_resource* resource, uint32_t id) {
  (void)client;
  (void)resource;
  (void)id;
}
static const struct wl_seat_interface seatRequests = {seatGet, seatGet, seatGet, seatRelease};

static void bindSeat(struct wl_client* client, void* data, uint32_t version, uint32_t id) {
  (void)data;
  struct wl_resource* seat = wl_resource_create(client, &wl_seat_interface, version, id);
  wl_resource_set_implementation(seat, &seatRequests, NULL, NULL);
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  mode = argv[1];
  int withExt = 0;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--ext") == 0) withExt = 1;
    else if (strcmp(argv[i], "--offer") == 0 && i + 1 < argc) offeredUri = argv[++i];
  }
  struct wl_display* display = wl_display_create();
  if (!display || wl_display_add_socket(display, "wayland-fake") != 0) return 1;
  wl_global_create(display, &wl_seat_interface, 1, NULL, bindSeat);
  wl_global_create(display, &zwlr_data_control_manager_v1_interface, 2, (void*)&wlr, bindManager);
  if (withExt) wl_global_create(display, &ext_data_control_manager_v1_interface, 1, (void*)&ext, bindManager);
  printf("ready\n");
  fflush(stdout);
  struct wl_event_loop* loop = wl_display_get_event_loop(display);
  while (!hung) {
    wl_display_flush_clients(display);
    wl_event_loop_dispatch(loop, -1);
  }
  // Answers nothing more, holding every connection open.
  for (;;) pause();
}
