/* Starts a program on the current display and watches the screen for its first frame:
 *   open_probe model|clear PROGRAM [ARGUMENTS...]
 * "clear": the view shows the clear colour (127, 127, 127); "model": it also shows something
 * that is neither that colour nor the black of the screen. Rows of the view's place on the screen
 * (a frame at 50,50 of 1400 by 1000), right of quorvane's Animations window (150 by 300 at
 * 100,100), are read every few milliseconds. Prints
 *   first_frame_ms=N peak_rss_kib=M
 * (the program's resident memory at its highest so far), then ends the program. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static long peakRssKib(pid_t pid) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  long kib = -1;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  fclose(f);
  return kib;
}

/* Counts the pixels of the rows that are the clear colour and those that are something else
 * than the clear colour or black. */
static void count(Display* d, long* clear, long* other) {
  *clear = *other = 0;
  for (int y = 300; y <= 900; y += 25) {
    XImage* row = XGetImage(d, DefaultRootWindow(d), 300, y, 1100, 1, AllPlanes, ZPixmap);
    if (!row) continue;
    for (int x = 0; x < 1100; ++x) {
      unsigned long p = XGetPixel(row, x, 0);
      int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      int grey = abs(r - 127) <= 1 && abs(g - 127) <= 1 && abs(b - 127) <= 1;
      if (grey)
        ++*clear;
      else if (r + g + b > 30)
        ++*other;
    }
    XDestroyImage(row);
  }
}

int main(int argc, char** argv) {
  if (argc < 3 || (strcmp(argv[1], "model") != 0 && strcmp(argv[1], "clear") != 0)) {
    fprintf(stderr, "usage: open_probe model|clear PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  int wantModel = strcmp(argv[1], "model") == 0;
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  double start = now();
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 1;
  long peak = -1;
  for (;;) {
    long clear, other;
    count(d, &clear, &other);
    if (clear > 1000 && (!wantModel || other > 50)) {
      double ms = (now() - start) * 1000;
      peak = peakRssKib(pid);
      printf("first_frame_ms=%.0f peak_rss_kib=%ld\n", ms, peak);
      status = 0;
      break;
    }
    if (waitpid(pid, NULL, WNOHANG) == pid) {
      fprintf(stderr, "%s ended before its first frame\n", argv[2]);
      pid = 0;
      break;
    }
    if (now() - start > 120) {
      fprintf(stderr, "%s showed no first frame in 120 s\n", argv[2]);
      break;
    }
    usleep(5000);
  }
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
  }
  XCloseDisplay(d);
  return status;
}
