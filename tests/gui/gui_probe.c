/* Reads the screen for the program tests, fast enough to poll:
 *   gui_probe shot FILE X Y W H   saves that area of the screen (the part of it on the screen) as a
 *                                 binary PPM
 *   gui_probe stats FILE          prints: drawn cleared red saturation
 *       drawn: pixels that are not the view's clear colour (127, 127, 127); cleared: pixels that are;
 *       red: pixels near pure red (the wireframe overlay); saturation: mean HSL saturation, percent
 *   gui_probe count FILE R G B TOL  prints how many pixels lie within TOL of that colour, channel by
 *                                 channel
 *   gui_probe extent FILE R G B TOL prints the width and height of the box around the pixels
 *                                 within TOL of that colour (0 0 when there are none)
 *   gui_probe diff A B [X Y W H]  prints how many pixels differ between two shots (in that part)
 *   gui_probe close WINDOW        sends the window the close request a window manager would
 *                                 (WM_DELETE_WINDOW)
 *   gui_probe drop X Y FILE...    drags the files from nowhere and drops them at that point of the
 *                                 screen, as a file manager would (the XDND protocol, version 5)
 *   gui_probe view WINDOW         prints the largest window drawn on inside that one (input-only
 *                                 windows left out), as WxH+X+Y on the screen and its id
 *   gui_probe frames WINDOW N MS  waits until the window has been drawn on N times from now (the
 *                                 X server's damage reports), for at most MS milliseconds
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef struct {
  int w, h;
  unsigned char* rgb;
} Image;

static int save(const char* path, const Image* im) {
  FILE* f = fopen(path, "wb");
  if (!f) return 0;
  fprintf(f, "P6\n%d %d\n255\n", im->w, im->h);
  size_t n = (size_t)im->w * im->h * 3;
  int ok = fwrite(im->rgb, 1, n, f) == n;
  return fclose(f) == 0 && ok;
}

static int load(const char* path, Image* im) {
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  int max = 0;
  if (fscanf(f, "P6 %d %d %d", &im->w, &im->h, &max) != 3 || max != 255 || fgetc(f) == EOF) {
    fclose(f);
    return 0;
  }
  size_t n = (size_t)im->w * im->h * 3;
  im->rgb = malloc(n);
  int ok = im->rgb && fread(im->rgb, 1, n, f) == n;
  fclose(f);
  return ok;
}

static int shot(const char* path, int x, int y, int w, int h) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 0;
  /* Only what lies on the screen: the server refuses to read beyond it. */
  int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  if (x < 0) w += x, x = 0;
  if (y < 0) h += y, y = 0;
  if (x + w > sw) w = sw - x;
  if (y + h > sh) h = sh - y;
  if (w <= 0 || h <= 0) {
    XCloseDisplay(d);
    return 0;
  }
  XImage* x_image = XGetImage(d, DefaultRootWindow(d), x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
  if (!x_image) return 0;
  Image im = {w, h, malloc((size_t)w * h * 3)};
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      unsigned long p = XGetPixel(x_image, i, j);
      unsigned char* o = im.rgb + ((size_t)j * w + i) * 3;
      o[0] = (p >> 16) & 0xff;
      o[1] = (p >> 8) & 0xff;
      o[2] = p & 0xff;
    }
  XDestroyImage(x_image);
  XCloseDisplay(d);
  int ok = save(path, &im);
  free(im.rgb);
  return ok;
}

static int near(const unsigned char* p, int r, int g, int b, int tolerance) {
  return abs(p[0] - r) <= tolerance && abs(p[1] - g) <= tolerance && abs(p[2] - b) <= tolerance;
}

static double saturation(const unsigned char* p) {
  int mx = p[0], mn = p[0];
  for (int k = 1; k < 3; ++k) {
    if (p[k] > mx) mx = p[k];
    if (p[k] < mn) mn = p[k];
  }
  if (mx == mn) return 0;
  double l = (mx + mn) / 510.0, c = (mx - mn) / 255.0;
  return c / (1 - (2 * l - 1 < 0 ? 1 - 2 * l : 2 * l - 1));
}

static int close_window(Window w) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 0;
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
  return 1;
}

/* The largest viewable InputOutput window below `w`, found depth first. */
static void largest(Display* d, Window w, Window* best, long* best_area) {
  Window root, parent, *children = NULL;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a)) continue;
    if (a.class == InputOutput && a.map_state == IsViewable && (long)a.width * a.height > *best_area) {
      *best_area = (long)a.width * a.height;
      *best = children[i];
    }
    largest(d, children[i], best, best_area);
  }
  if (children) XFree(children);
}

static int view(Window frame) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 0;
  Window best = None, child;
  long area = 0;
  largest(d, frame, &best, &area);
  XWindowAttributes a;
  int x, y,
      ok = best != None && XGetWindowAttributes(d, best, &a) &&
           XTranslateCoordinates(d, best, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  if (ok) printf("%dx%d+%d+%d 0x%lx\n", a.width, a.height, x, y, (unsigned long)best);
  XCloseDisplay(d);
  return ok;
}

/* Each report is taken back before the next is counted, so a frame drawn in one go counts at
 * least once; a frame the server reports in pieces may count more than once. */
static int frames(Window w, int wanted, int timeout_ms) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 0;
  int event_base, error_base;
  if (!XDamageQueryExtension(d, &event_base, &error_base)) return 0;
  Damage damage = XDamageCreate(d, w, XDamageReportNonEmpty);
  XFlush(d);
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int seen = 0;
  while (seen < wanted) {
    while (seen < wanted && XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == event_base + XDamageNotify) {
        XDamageSubtract(d, damage, None, None);
        ++seen;
      }
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (seen >= wanted || spent >= timeout_ms) break;
    struct pollfd fd = {ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, 20);
  }
  XDamageDestroy(d, damage);
  XCloseDisplay(d);
  return seen >= wanted;
}

/* --- drag and drop --------------------------------------------------------------------------- */

static Atom atom(Display* d, const char* name) {
  return XInternAtom(d, name, False);
}

/* The topmost window at the point that says it takes drops, found by walking down from the root. */
static Window drop_target(Display* d, int x, int y) {
  Window w = DefaultRootWindow(d), found = None;
  for (;;) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* value = NULL;
    if (XGetWindowProperty(d, w, atom(d, "XdndAware"), 0, 1, False, AnyPropertyType, &type, &format, &count,
                           &after, &value) == Success &&
        value) {
      found = w;
      XFree(value);
    }
    int cx, cy;
    Window child = None;
    if (!XTranslateCoordinates(d, DefaultRootWindow(d), w, x, y, &cx, &cy, &child) || child == None) break;
    w = child;
  }
  return found;
}

static void send_xdnd(Display* d, Window target, const char* name, long l1, long l2, long l3, long l4,
                      Window source) {
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = target;
  e.xclient.message_type = atom(d, name);
  e.xclient.format = 32;
  e.xclient.data.l[0] = (long)source;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(d, target, False, NoEventMask, &e);
  XFlush(d);
}

/* Waits for a client message of that name, answering selection requests meanwhile; 0 on timeout. */
static int wait_for(Display* d, const char* name, const char* uris, XEvent* got) {
  for (int tries = 0; tries < 2000; ++tries) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == SelectionRequest) {
        XSelectionRequestEvent* r = &e.xselectionrequest;
        XEvent reply;
        memset(&reply, 0, sizeof reply);
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r->requestor;
        reply.xselection.selection = r->selection;
        reply.xselection.target = r->target;
        reply.xselection.time = r->time;
        reply.xselection.property = r->property ? r->property : r->target;
        XChangeProperty(d, r->requestor, reply.xselection.property, r->target, 8, PropModeReplace,
                        (const unsigned char*)uris, (int)strlen(uris));
        XSendEvent(d, r->requestor, False, NoEventMask, &reply);
        XFlush(d);
      } else if (e.type == ClientMessage && e.xclient.message_type == atom(d, name)) {
        *got = e;
        return 1;
      }
    }
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  return 0;
}

static void append_uri(char* out, size_t size, const char* path) {
  static const char hex[] = "0123456789ABCDEF";
  size_t n = strlen(out);
  n += (size_t)snprintf(out + n, size - n, "file://");
  for (const unsigned char* p = (const unsigned char*)path; *p && n + 4 < size; ++p) {
    if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
        strchr("/-._~", *p)) {
      out[n++] = (char)*p;
    } else {
      out[n++] = '%';
      out[n++] = hex[*p >> 4];
      out[n++] = hex[*p & 15];
    }
  }
  if (n + 3 < size) out[n++] = '\r', out[n++] = '\n';
  out[n] = 0;
}

static int drop(int x, int y, char** files, int count) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 0;
  static char uris[65536];
  uris[0] = 0;
  for (int i = 0; i < count; ++i) append_uri(uris, sizeof uris, files[i]);
  Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, source, PropertyChangeMask);
  /* A server timestamp, from a property change on our own window. */
  XChangeProperty(d, source, atom(d, "WM_NAME"), XA_STRING, 8, PropModeReplace, (const unsigned char*)"drop",
                  4);
  XEvent e;
  do XNextEvent(d, &e);
  while (e.type != PropertyNotify);
  Time now = e.xproperty.time;
  XSetSelectionOwner(d, atom(d, "XdndSelection"), source, now);
  Window target = drop_target(d, x, y);
  if (target == None) return 0;
  send_xdnd(d, target, "XdndEnter", 5L << 24, (long)atom(d, "text/uri-list"), 0, 0, source);
  send_xdnd(d, target, "XdndPosition", 0, ((long)x << 16) | y, (long)now, (long)atom(d, "XdndActionCopy"),
            source);
  XEvent status;
  if (!wait_for(d, "XdndStatus", uris, &status) || !(status.xclient.data.l[1] & 1)) {
    send_xdnd(d, target, "XdndLeave", 0, 0, 0, 0, source);
    return 0;
  }
  send_xdnd(d, target, "XdndDrop", 0, (long)now, 0, 0, source);
  XEvent finished;
  int ok = wait_for(d, "XdndFinished", uris, &finished);
  XCloseDisplay(d);
  return ok;
}

int main(int argc, char** argv) {
  if (argc >= 5 && !strcmp(argv[1], "drop"))
    return drop(atoi(argv[2]), atoi(argv[3]), argv + 4, argc - 4) ? 0 : 1;
  if (argc == 3 && !strcmp(argv[1], "view")) return view((Window)strtoul(argv[2], NULL, 0)) ? 0 : 1;
  if (argc == 5 && !strcmp(argv[1], "frames"))
    return frames((Window)strtoul(argv[2], NULL, 0), atoi(argv[3]), atoi(argv[4])) ? 0 : 1;
  if (argc == 3 && !strcmp(argv[1], "close")) return close_window((Window)strtoul(argv[2], NULL, 0)) ? 0 : 1;
  if (argc == 7 && !strcmp(argv[1], "shot"))
    return shot(argv[2], atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6])) ? 0 : 1;
  if (argc == 3 && !strcmp(argv[1], "stats")) {
    Image im;
    if (!load(argv[2], &im)) return 1;
    long drawn = 0, cleared = 0, red = 0;
    double sat = 0;
    for (long k = 0; k < (long)im.w * im.h; ++k) {
      const unsigned char* p = im.rgb + k * 3;
      if (near(p, 127, 127, 127, 2))
        ++cleared;
      else
        ++drawn;
      if (p[0] >= 200 && p[1] <= 80 && p[2] <= 80) ++red;
      sat += saturation(p);
    }
    printf("%ld %ld %ld %.2f\n", drawn, cleared, red, 100 * sat / ((double)im.w * im.h));
    return 0;
  }
  if (argc == 7 && !strcmp(argv[1], "count")) {
    Image im;
    if (!load(argv[2], &im)) return 1;
    long n = 0;
    for (long k = 0; k < (long)im.w * im.h; ++k)
      n += near(im.rgb + k * 3, atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
    printf("%ld\n", n);
    return 0;
  }
  if (argc == 7 && !strcmp(argv[1], "extent")) {
    Image im;
    if (!load(argv[2], &im)) return 1;
    int x0 = im.w, y0 = im.h, x1 = -1, y1 = -1;
    for (int y = 0; y < im.h; ++y)
      for (int x = 0; x < im.w; ++x)
        if (near(im.rgb + ((size_t)y * im.w + x) * 3, atoi(argv[3]), atoi(argv[4]), atoi(argv[5]),
                 atoi(argv[6]))) {
          if (x < x0) x0 = x;
          if (x > x1) x1 = x;
          if (y < y0) y0 = y;
          if (y > y1) y1 = y;
        }
    printf("%d %d\n", x1 < 0 ? 0 : x1 - x0 + 1, y1 < 0 ? 0 : y1 - y0 + 1);
    return 0;
  }
  if ((argc == 4 || argc == 8) && !strcmp(argv[1], "diff")) {
    Image a, b;
    if (!load(argv[2], &a) || !load(argv[3], &b) || a.w != b.w || a.h != b.h) return 1;
    int x = 0, y = 0, w = a.w, h = a.h;
    if (argc == 8) x = atoi(argv[4]), y = atoi(argv[5]), w = atoi(argv[6]), h = atoi(argv[7]);
    long differ = 0;
    for (int j = y; j < y + h && j < a.h; ++j)
      for (int i = x; i < x + w && i < a.w; ++i) {
        const unsigned char* p = a.rgb + ((size_t)j * a.w + i) * 3;
        if (!near(p, b.rgb[(p - a.rgb)], b.rgb[(p - a.rgb) + 1], b.rgb[(p - a.rgb) + 2], 8)) ++differ;
      }
    printf("%ld\n", differ);
    return 0;
  }
  fprintf(stderr,
          "usage: gui_probe shot FILE X Y W H | stats FILE | count FILE R G B TOL | extent FILE R G B TOL | "
          "diff A B [X Y W H] | "
          "close WINDOW | drop X Y FILE... | view WINDOW | frames WINDOW N MS\n");
  return 2;
}
