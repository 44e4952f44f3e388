/* Reads the screen for the program tests, fast enough to poll:
 *   gui_probe shot FILE X Y W H   saves that area of the screen as a binary PPM
 *   gui_probe stats FILE          prints: drawn cleared red saturation
 *       drawn: pixels that are not the view's clear colour (127, 127, 127); cleared: pixels that are;
 *       red: pixels near pure red (the wireframe overlay); saturation: mean HSL saturation, percent
 *   gui_probe diff A B [X Y W H]  prints how many pixels differ between two shots (in that part)
 *   gui_probe close WINDOW        sends the window the close request a window manager would
 *                                 (WM_DELETE_WINDOW)
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

int main(int argc, char** argv) {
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
  fprintf(stderr, "usage: gui_probe shot FILE X Y W H | stats FILE | diff A B [X Y W H]\n");
  return 2;
}
