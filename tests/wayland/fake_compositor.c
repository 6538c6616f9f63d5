// A Wayland display that offers a seat and the zwlr data-control manager and nothing else, and
// treats a selection it is handed as told on the command line, for the tests of panescout's
// refused writes:
//
//   fake-compositor keep      keeps the source (a write that works)
//   fake-compositor cancel    cancels the source at once
//   fake-compositor refuse    ends the connection with a protocol error on set_selection
//   fake-compositor hang      stops answering anything once set_selection has arrived
//
// Listens on "wayland-fake" in XDG_RUNTIME_DIR and prints "ready" once it does.
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <wayland-server.h>

#include "wlr-data-control-unstable-v1-server.h"

static const char* mode;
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
  } else if (strcmp(mode, "hang") == 0) {
    hung = 1;
  }
}

static void setPrimarySelection(struct wl_client* client, struct wl_resource* device, struct wl_resource* source) {
  (void)client;
  (void)device;
  (void)source;
}

static const struct zwlr_data_control_device_v1_interface deviceRequests = {setSelection, destroyResource,
                                                                            setPrimarySelection};

static void createDataSource(struct wl_client* client, struct wl_resource* manager, uint32_t id) {
  struct wl_resource* source =
      wl_resource_create(client, &zwlr_data_control_source_v1_interface, wl_resource_get_version(manager), id);
  wl_resource_set_implementation(source, &sourceRequests, NULL, NULL);
}

static void getDataDevice(struct wl_client* client, struct wl_resource* manager, uint32_t id,
                          struct wl_resource* seat) {
  (void)seat;
  struct wl_resource* device =
      wl_resource_create(client, &zwlr_data_control_device_v1_interface, wl_resource_get_version(manager), id);
  wl_resource_set_implementation(device, &deviceRequests, NULL, NULL);
  zwlr_data_control_device_v1_send_selection(device, NULL);  // the clipboard is empty
}

static const struct zwlr_data_control_manager_v1_interface managerRequests = {createDataSource, getDataDevice,
                                                                              destroyResource};

static void bindManager(struct wl_client* client, void* data, uint32_t version, uint32_t id) {
  (void)data;
  struct wl_resource* manager = wl_resource_create(client, &zwlr_data_control_manager_v1_interface, version, id);
  wl_resource_set_implementation(manager, &managerRequests, NULL, NULL);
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
  if (argc != 2) return 2;
  mode = argv[1];
  struct wl_display* display = wl_display_create();
  if (!display || wl_display_add_socket(display, "wayland-fake") != 0) return 1;
  wl_global_create(display, &wl_seat_interface, 1, NULL, bindSeat);
  wl_global_create(display, &zwlr_data_control_manager_v1_interface, 2, NULL, bindManager);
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
