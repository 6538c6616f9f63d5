// A pointer for the compositors' tests: wlroots' virtual-pointer protocol where the compositor
// offers it, else KWin's fake input (which KWin offers only to programs that a .desktop file lists
// with X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input). Reads commands from standard input, one a
// line, and answers each with "ok" once the compositor has handled it:
//
//   move X Y     to (X, Y) in the layout, whose size is given on the command line
//   down / up    the left button
//
// Usage: virtual-pointer WIDTH HEIGHT
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

enum { LEFT_BUTTON = 0x110 };

static struct zwlr_virtual_pointer_manager_v1* manager;
static struct org_kde_kwin_fake_input* fakeInput;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  (void)data;
  if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
  // Absolute motion came with version 3.
  else if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 3)
    fakeInput = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 3);
}

static void globalRemove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static uint32_t now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const uint32_t width = (uint32_t)atoi(argv[1]), height = (uint32_t)atoi(argv[2]);
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) return 1;
  struct wl_registry* registry = wl_display_get_registry(display);
  static const struct wl_registry_listener listener = {global, globalRemove};
  wl_registry_add_listener(registry, &listener, NULL);
  wl_display_roundtrip(display);
  struct zwlr_virtual_pointer_v1* pointer = NULL;
  if (manager) {
    pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, NULL);
  } else if (fakeInput) {
    org_kde_kwin_fake_input_authenticate(fakeInput, "virtual-pointer", "pointer input for tests");
  } else {
    fprintf(stderr, "virtual-pointer: the compositor offers neither %s nor %s (version 3)\n",
            zwlr_virtual_pointer_manager_v1_interface.name, org_kde_kwin_fake_input_interface.name);
    return 1;
  }
  char line[128];
  while (fgets(line, sizeof line, stdin)) {
    unsigned x, y;
    const int move = sscanf(line, "move %u %u", &x, &y) == 2;
    const int button = !move && (strncmp(line, "down", 4) == 0 || strncmp(line, "up", 2) == 0);
    if (!move && !button) continue;
    const uint32_t pressed = line[0] == 'd' ? 1 : 0;
    if (pointer) {
      if (move)
        zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), x, y, width, height);
      else
        zwlr_virtual_pointer_v1_button(pointer, now(), LEFT_BUTTON, pressed);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (move) {
      // Fake input moves in the compositor's global coordinates, which are the layout's.
      org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_int((int)x), wl_fixed_from_int((int)y));
    } else {
      org_kde_kwin_fake_input_button(fakeInput, LEFT_BUTTON, pressed);
    }
    if (wl_display_roundtrip(display) < 0) return 1;
    printf("ok\n");
    fflush(stdout);
  }
  if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
  if (fakeInput) org_kde_kwin_fake_input_destroy(fakeInput);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
