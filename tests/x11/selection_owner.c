/* A selection owner for the X11 tests, written against Xlib directly so that it can misbehave
 * on purpose: answer nothing, refuse every target, answer late, or send large values with INCR.
 * With --drag it is a minimal drag source instead: a window from which a left-button drag takes
 * XdndSelection, as toolkits do, without ever speaking XDND to a drop target.
 *
 * Prints, one line each and flushed at once:
 *   ready [X Y W H]     owning the selection (or, with --drag, the draggable area in root coordinates)
 *   owned T             took the selection; T is CLOCK_MONOTONIC in seconds
 *   request TARGET      a request arrived
 *   answered TARGET     its answer is complete (for INCR, after the last chunk)
 * With --number-answers each value served whole ends in " #N", N counting the answers, so that a
 * reader can tell which of two answers to the same target it got.
 *
 * Hostile owners: --flood-types N lists N more atoms in TARGETS (named PREFIX0, PREFIX1, ..., the
 * prefix from --flood-prefix, each name padded with "x" to --flood-name-bytes); --retake-ms MS
 * takes the selection anew every MS milliseconds, so an observer sees a new owner each time, and
 * with --flood-fresh the flood atoms are interned anew under new names at every taking (PREFIX,
 * then the taking's number and "-"), so an observer meets names it has never seen.
 * Target names are taken as bytes, so a name need not be UTF-8.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum mode { SERVE, SILENT, REFUSE };

struct offer {
  const char *name;
  Atom atom;
  char *data;
  size_t size;
};

static struct offer offers[64];
static int offer_count;
static enum mode mode = SERVE;
static size_t incr_chunk;
static long delay_ms, delay_first_ms;
static int number_answers, answers;
static Atom *flood;
static long flood_count, flood_name_bytes;
static int flood_fresh, takings;
static const char *flood_prefix = "x-flood-";

/* The INCR transfer in progress; the tests read one target at a time. */
static struct {
  Window requestor;
  Atom property;
  Atom type;
  const struct offer *offer;
  size_t sent;
  int active;
} incr;

static double monotonic_seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void say(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  putchar('\n');
  fflush(stdout);
}

static void usage(void) {
  fputs("usage: test-selection-owner [--selection NAME] [--drag] [--mode serve|silent|refuse]\n"
        "         [--target NAME=TEXT]... [--target-size NAME=BYTES]... [--incr-chunk BYTES]\n"
        "         [--delay-ms MS] [--delay-first-ms MS] [--number-answers] [--type-list NAME,NAME,...]\n"
        "         [--flood-types N] [--flood-prefix TEXT] [--flood-name-bytes BYTES] [--flood-fresh]\n"
        "         [--retake-ms MS]\n",
        stderr);
  exit(64);
}

static struct offer *add_offer(const char *pair) {
  const char *equals = strchr(pair, '=');
  if (!equals || offer_count == 64) usage();
  struct offer *offer = &offers[offer_count++];
  offer->name = strndup(pair, (size_t)(equals - pair));
  offer->data = strdup(equals + 1);
  offer->size = strlen(offer->data);
  return offer;
}

static void notify(Display *display, const XSelectionRequestEvent *request, Atom property) {
  XEvent reply;
  memset(&reply, 0, sizeof reply);
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = display;
  reply.xselection.requestor = request->requestor;
  reply.xselection.selection = request->selection;
  reply.xselection.target = request->target;
  reply.xselection.property = property;
  reply.xselection.time = request->time;
  XSendEvent(display, request->requestor, False, NoEventMask, &reply);
  XFlush(display);
}

static void answer(Display *display, const XSelectionRequestEvent *request) {
  char *target = XGetAtomName(display, request->target);
  say("request %s", target ? target : "?");
  if (mode == SILENT) {
    XFree(target);
    return;
  }
  if (delay_ms > 0) usleep((useconds_t)delay_ms * 1000);
  if (delay_first_ms > 0 && answers == 0) usleep((useconds_t)delay_first_ms * 1000);
  ++answers;
  const Atom property = request->property != None ? request->property : request->target;
  const Atom targets = XInternAtom(display, "TARGETS", False);
  const struct offer *offer = NULL;
  for (int i = 0; i < offer_count; ++i)
    if (offers[i].atom == request->target) offer = &offers[i];

  if (mode == REFUSE || (request->target != targets && !offer)) {
    notify(display, request, None);
  } else if (request->target == targets) {
    /* Also the meta targets an owner commonly lists: a reader must neither report nor convert them. */
    Atom *list = malloc(sizeof(Atom) * (size_t)(4 + offer_count + flood_count));
    long n = 0;
    list[n++] = targets;
    list[n++] = XInternAtom(display, "TIMESTAMP", False);
    list[n++] = XInternAtom(display, "MULTIPLE", False);
    list[n++] = XInternAtom(display, "DELETE", False);
    for (int i = 0; i < offer_count; ++i) list[n++] = offers[i].atom;
    for (long i = 0; i < flood_count; ++i) list[n++] = flood[i];
    /* One property of up to a few MB: the server takes a request that large (BIG-REQUESTS). */
    XChangeProperty(display, request->requestor, property, XA_ATOM, 32, PropModeReplace, (unsigned char *)list, (int)n);
    free(list);
    notify(display, request, property);
  } else if (incr_chunk > 0 && offer->size > incr_chunk) {
    if (incr.active) XSelectInput(display, incr.requestor, NoEventMask);
    incr.requestor = request->requestor;
    incr.property = property;
    incr.type = request->target;
    incr.offer = offer;
    incr.sent = 0;
    incr.active = 1;
    XSelectInput(display, request->requestor, PropertyChangeMask);
    long size = (long)offer->size;
    XChangeProperty(display, request->requestor, property, XInternAtom(display, "INCR", False), 32, PropModeReplace,
                    (unsigned char *)&size, 1);
    notify(display, request, property);
    XFree(target);
    return;
  } else {
    const Atom type = request->target == XA_STRING ? XA_STRING : request->target;
    char numbered[4200];
    const char *data = offer->data;
    int size = (int)offer->size;
    if (number_answers && offer->size < 4096) {
      size = snprintf(numbered, sizeof numbered, "%s #%d", offer->data, answers);
      data = numbered;
    }
    XChangeProperty(display, request->requestor, property, type, 8, PropModeReplace, (unsigned char *)data, size);
    notify(display, request, property);
  }
  say("answered %s", target ? target : "?");
  XFree(target);
}

/* The requestor deleted the last chunk (or the marker): send the next one, or the empty end. */
static void next_chunk(Display *display, const XPropertyEvent *change) {
  if (!incr.active || change->window != incr.requestor || change->atom != incr.property ||
      change->state != PropertyDelete)
    return;
  const size_t left = incr.offer->size - incr.sent;
  const size_t size = left < incr_chunk ? left : incr_chunk;
  XChangeProperty(display, incr.requestor, incr.property, incr.type, 8, PropModeReplace,
                  (unsigned char *)incr.offer->data + incr.sent, (int)size);
  incr.sent += size;
  if (size == 0) {
    XSelectInput(display, incr.requestor, NoEventMask);
    incr.active = 0;
    say("answered %s", incr.offer->name);
  }
  XFlush(display);
}

/* Interns the flood atoms in batches, each one pipelined by XInternAtoms. */
static void intern_flood(Display *display) {
  const long batch = 4096;
  const size_t name_size = (size_t)(flood_name_bytes > 64 ? flood_name_bytes : 64) + 1;
  char **names = malloc(sizeof(char *) * batch);
  for (long k = 0; k < batch; ++k) names[k] = malloc(name_size);
  for (long at = 0; at < flood_count; at += batch) {
    const long count = flood_count - at < batch ? flood_count - at : batch;
    for (long k = 0; k < count; ++k) {
      int length = flood_fresh ? snprintf(names[k], name_size, "%s%d-%ld", flood_prefix, takings, at + k)
                               : snprintf(names[k], name_size, "%s%ld", flood_prefix, at + k);
      while (length < flood_name_bytes) names[k][length++] = 'x';
      names[k][length] = '\0';
    }
    XInternAtoms(display, names, (int)count, False, flood + at);
  }
  for (long k = 0; k < batch; ++k) free(names[k]);
  free(names);
}

/* A requestor may have gone by the time a late answer is written; that is no reason to stop. */
static int ignore_errors(Display *display, XErrorEvent *error) {
  (void)display;
  (void)error;
  return 0;
}

int main(int argc, char **argv) {
  const char *selection_name = "CLIPBOARD";
  const char *type_list = NULL;
  long retake_ms = 0;
  int drag = 0;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    const char *value = i + 1 < argc ? argv[i + 1] : NULL;
    if (!strcmp(arg, "--drag")) {
      drag = 1;
    } else if (!strcmp(arg, "--number-answers")) {
      number_answers = 1;
    } else if (!value) {
      usage();
    } else if (!strcmp(arg, "--selection")) {
      selection_name = value, ++i;
    } else if (!strcmp(arg, "--mode")) {
      mode = !strcmp(value, "silent") ? SILENT : !strcmp(value, "refuse") ? REFUSE : SERVE, ++i;
    } else if (!strcmp(arg, "--target")) {
      add_offer(value), ++i;
    } else if (!strcmp(arg, "--target-size")) {
      struct offer *offer = add_offer(value);
      const size_t size = strtoul(offer->data, NULL, 10);
      free(offer->data);
      offer->data = malloc(size + 1);
      for (size_t k = 0; k < size; ++k) offer->data[k] = (char)('a' + k % 26);
      offer->size = size;
      ++i;
    } else if (!strcmp(arg, "--incr-chunk")) {
      incr_chunk = strtoul(value, NULL, 10), ++i;
    } else if (!strcmp(arg, "--delay-ms")) {
      delay_ms = strtol(value, NULL, 10), ++i;
    } else if (!strcmp(arg, "--delay-first-ms")) {
      delay_first_ms = strtol(value, NULL, 10), ++i;
    } else if (!strcmp(arg, "--flood-types")) {
      flood_count = strtol(value, NULL, 10), ++i;
    } else if (!strcmp(arg, "--flood-prefix")) {
      flood_prefix = value, ++i;
    } else if (!strcmp(arg, "--flood-name-bytes")) {
      flood_name_bytes = strtol(value, NULL, 10), ++i;
    } else if (!strcmp(arg, "--flood-fresh")) {
      flood_fresh = 1;
    } else if (!strcmp(arg, "--retake-ms")) {
      retake_ms = strtol(value, NULL, 10), ++i;
    } else if (!strcmp(arg, "--type-list")) {
      type_list = value, ++i;
    } else {
      usage();
    }
  }

  XSetErrorHandler(ignore_errors);
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fputs("test-selection-owner: cannot open display\n", stderr);
    return 1;
  }
  for (int i = 0; i < offer_count; ++i) offers[i].atom = XInternAtom(display, offers[i].name, False);
  if (flood_count > 0) {
    flood = malloc(sizeof(Atom) * (size_t)flood_count);
    intern_flood(display);
  }
  const Atom selection = XInternAtom(display, drag ? "XdndSelection" : selection_name, False);
  const int width = 240, height = 160;
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0xdddddd);
  XSelectInput(display, window, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask);

  if (type_list) {
    Atom atoms[64];
    int n = 0;
    char *names = strdup(type_list);
    for (char *name = strtok(names, ","); name && n < 64; name = strtok(NULL, ",")) atoms[n++] = XInternAtom(display, name, False);
    XChangeProperty(display, window, XInternAtom(display, "XdndTypeList", False), XA_ATOM, 32, PropModeReplace,
                    (unsigned char *)atoms, n);
    free(names);
  }

  if (drag) {
    XStoreName(display, window, "selection owner");
    XMapWindow(display, window);
  } else {
    XSetSelectionOwner(display, selection, window, CurrentTime);
    if (XGetSelectionOwner(display, selection) != window) {
      fputs("test-selection-owner: could not take the selection\n", stderr);
      return 1;
    }
    say("owned %.6f", monotonic_seconds());
    say("ready");
  }

  int pressed = 0, took = 0, pressX = 0, pressY = 0;
  double next_take = monotonic_seconds() + retake_ms / 1000.0;
  for (;;) {
    if (retake_ms > 0 && !drag) {
      while (!XPending(display)) {
        const double now = monotonic_seconds();
        if (now >= next_take) {
          /* A new timestamp each time: an observer hears of every taking. */
          ++takings;
          if (flood_fresh) intern_flood(display);
          XSetSelectionOwner(display, selection, None, CurrentTime);
          XSetSelectionOwner(display, selection, window, CurrentTime);
          XFlush(display);
          next_take = now + retake_ms / 1000.0;
          continue;
        }
        struct pollfd entry = {ConnectionNumber(display), POLLIN, 0};
        poll(&entry, 1, (int)((next_take - now) * 1000) + 1);
      }
    }
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case MapNotify: {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        say("ready %d %d %d %d", x, y, width, height);
        break;
      }
      case ButtonPress:
        if (event.xbutton.button == Button1) pressed = 1, took = 0, pressX = event.xbutton.x_root, pressY = event.xbutton.y_root;
        break;
      case ButtonRelease:
        if (event.xbutton.button == Button1) pressed = 0;
        break;
      case MotionNotify:
        if (pressed && !took && abs(event.xmotion.x_root - pressX) + abs(event.xmotion.y_root - pressY) > 4) {
          XSetSelectionOwner(display, selection, window, event.xmotion.time);
          XFlush(display);
          took = 1;
          say("owned %.6f", monotonic_seconds());
        }
        break;
      case SelectionRequest:
        answer(display, &event.xselectionrequest);
        break;
      case PropertyNotify:
        next_chunk(display, &event.xproperty);
        break;
      case SelectionClear:
        say("lost");
        break;
      default:
        break;
    }
  }
}
