// A GTK 3 window that uses the clipboard the way a desktop application does, driven by key
// presses (real input, so that the compositor accepts its clipboard requests):
//
//   gtk-clipboard-peer copy URI...   on a key press, offers the URIs as text/uri-list and
//                                    x-special/gnome-copied-files; prints "copied"
//   gtk-clipboard-peer paste         on a key press, asks for the clipboard's URIs; prints
//                                    "uri URI" for each, then "pasted N"
//   gtk-clipboard-peer stall         on a key press, offers text/uri-list and never answers a
//                                    request for it; prints "copied"
//
// It prints "mapped" once its window is on screen (sway gives a new window the focus). With a
// mode ending in "-on-map" ("paste-on-map", "copy-on-map") the action also runs once, half a
// second after the window is mapped, for desktops where the test has no keyboard to press.
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static const char* mode;
static char** uris;
static int uriCount;
static gboolean onMap;

static void say(const char* line) {
  printf("%s\n", line);
  fflush(stdout);
}

static void provide(GtkClipboard* clipboard, GtkSelectionData* data, guint info, gpointer user) {
  (void)clipboard;
  (void)user;
  if (strcmp(mode, "stall") == 0) {
    // Never answers: the requestor's pipe stays open and empty while this process lives.
    for (;;) pause();
  }
  GString* text = g_string_new(info == 1 ? "copy" : "");
  for (int i = 0; i < uriCount; ++i) {
    if (info == 1) g_string_append_printf(text, "\n%s", uris[i]);
    else g_string_append_printf(text, "%s\r\n", uris[i]);
  }
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, (const guchar*)text->str, (gint)text->len);
  g_string_free(text, TRUE);
}

static void cleared(GtkClipboard* clipboard, gpointer user) {
  (void)clipboard;
  (void)user;
}

static void received(GtkClipboard* clipboard, gchar** got, gpointer user) {
  (void)clipboard;
  (void)user;
  int count = 0;
  for (; got && got[count]; ++count) printf("uri %s\n", got[count]);
  printf("pasted %d\n", count);
  fflush(stdout);
}

static gboolean act(gpointer user) {
  (void)user;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (strcmp(mode, "paste") == 0) {
    gtk_clipboard_request_uris(clipboard, received, NULL);
    return FALSE;
  }
  const GtkTargetEntry targets[] = {{"text/uri-list", 0, 0}, {"x-special/gnome-copied-files", 0, 1}};
  const int offered = strcmp(mode, "stall") == 0 ? 1 : 2;
  if (gtk_clipboard_set_with_data(clipboard, targets, offered, provide, cleared, NULL)) say("copied");
  else say("refused");
  return FALSE;
}

static gboolean keyPressed(GtkWidget* widget, GdkEventKey* event, gpointer user) {
  (void)widget;
  (void)event;
  act(user);
  return TRUE;
}

static gboolean mapped(GtkWidget* widget, GdkEvent* event, gpointer user) {
  (void)widget;
  (void)event;
  (void)user;
  say("mapped");
  if (onMap) g_timeout_add(500, act, NULL);
  return FALSE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  static char modeName[64];
  g_strlcpy(modeName, argv[1], sizeof modeName);
  char* suffix = strstr(modeName, "-on-map");
  if (suffix) {
    *suffix = '\0';
    onMap = TRUE;
  }
  mode = modeName;
  uris = argv + 2;
  uriCount = argc - 2;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "gtk-clipboard-peer");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  g_signal_connect(window, "key-press-event", G_CALLBACK(keyPressed), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(mapped), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
