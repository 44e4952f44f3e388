/* Starts a program on the current display and watches the screen for its first frame:
 *   open_probe [--view X Y W H] [--rest SECONDS [--from TIME]] [--reopen DROPPER MISSING FILE]
 *              model|clear PROGRAM [ARGUMENTS...]
 * "clear": the view shows the clear colour (127, 127, 127); "model": it also shows something
 * that is neither that colour nor the black of the screen. Rows of the view's place on the screen
 * are read every few milliseconds: by default those of quorvane's frame at 50,50 of 1400 by 1000,
 * right of its Animations window (150 by 300 at 100,100); --view gives another place. Prints
 *   first_frame_ms=N peak_rss_kib=M
 * (the program's resident memory at its highest so far), then, as asked:
 *   rest_cpu_ms=R          processor milliseconds a second (user and system) over the SECONDS
 *                          that follow a second's pause after the first frame, or that follow
 *                          TIME (seconds since the epoch), so that two programs measured side by
 *                          side are measured over the same seconds
 *   reopen_peak_rss_kib=K  the highest resident memory once the view has taken a drop of MISSING
 *                          (a file that does not open, which empties the view), then of FILE,
 *                          and shows FILE's model; DROPPER is the program tests' probe, which
 *                          drops files on a point of the screen
 * and ends the program. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int viewX = 300, viewY = 300, viewW = 1100, viewH = 600;

static double clockSeconds(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static double now(void) {
  return clockSeconds(CLOCK_MONOTONIC);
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

/* User and system time of the process in clock ticks: fields 14 and 15 of its stat line, counted
 * after the command name's closing parenthesis, which may itself hold spaces. */
static long cpuTicks(pid_t pid) {
  char path[64], line[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  size_t n = fread(line, 1, sizeof line - 1, f);
  fclose(f);
  line[n] = 0;
  char* p = strrchr(line, ')');
  unsigned long user, system;
  if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
    return -1;
  return (long)(user + system);
}

/* Counts the pixels of the rows that are the clear colour and those that are something else
 * than the clear colour or black. */
static void count(Display* d, long* clear, long* other) {
  *clear = *other = 0;
  int step = viewH / 24 > 0 ? viewH / 24 : 1;
  for (int y = viewY; y <= viewY + viewH; y += step) {
    XImage* row = XGetImage(d, DefaultRootWindow(d), viewX, y, viewW, 1, AllPlanes, ZPixmap);
    if (!row) continue;
    for (int x = 0; x < viewW; ++x) {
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

enum Wanted { kClear, kModel, kEmpty };

/* Waits until the view shows what is wanted ("empty": the clear colour and nothing else); 0 once
 * it does, -1 when the program ends or two minutes pass. */
static int waitFor(Display* d, pid_t pid, const char* program, enum Wanted wanted) {
  double start = now();
  for (;;) {
    long clear, other;
    count(d, &clear, &other);
    if (clear > 1000 && (wanted == kClear || (wanted == kModel ? other > 50 : other == 0))) return 0;
    if (waitpid(pid, NULL, WNOHANG) == pid) {
      fprintf(stderr, "%s ended before it showed what was waited for\n", program);
      return -1;
    }
    if (now() - start > 120) {
      fprintf(stderr, "%s did not show what was waited for in 120 s\n", program);
      return -1;
    }
    usleep(5000);
  }
}

/* Runs DROPPER drop X Y FILE on the view's middle; 0 when it says the drop was taken. */
static int drop(const char* dropper, const char* file) {
  char x[16], y[16];
  snprintf(x, sizeof x, "%d", viewX + viewW / 2);
  snprintf(y, sizeof y, "%d", viewY + viewH / 2);
  pid_t pid = fork();
  if (pid == 0) {
    execl(dropper, dropper, "drop", x, y, file, (char*)NULL);
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "the view did not take the drop of %s\n", file);
    return -1;
  }
  return 0;
}

int main(int argc, char** argv) {
  double restSeconds = 0, restFrom = 0;
  const char *dropper = NULL, *missing = NULL, *reopened = NULL;
  int a = 1;
  for (; a < argc && strncmp(argv[a], "--", 2) == 0; ++a) {
    if (!strcmp(argv[a], "--view") && a + 4 < argc) {
      viewX = atoi(argv[a + 1]), viewY = atoi(argv[a + 2]), viewW = atoi(argv[a + 3]),
      viewH = atoi(argv[a + 4]);
      a += 4;
    } else if (!strcmp(argv[a], "--rest") && a + 1 < argc) {
      restSeconds = atof(argv[++a]);
    } else if (!strcmp(argv[a], "--from") && a + 1 < argc) {
      restFrom = atof(argv[++a]);
    } else if (!strcmp(argv[a], "--reopen") && a + 3 < argc) {
      dropper = argv[a + 1], missing = argv[a + 2], reopened = argv[a + 3];
      a += 3;
    } else {
      break;
    }
  }
  if (argc - a < 2 || (strcmp(argv[a], "model") != 0 && strcmp(argv[a], "clear") != 0) || viewW <= 0 ||
      viewH <= 0) {
    fprintf(
        stderr,
        "usage: open_probe [--view X Y W H] [--rest SECONDS [--from TIME]] [--reopen DROPPER MISSING FILE] "
        "model|clear PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  enum Wanted wanted = strcmp(argv[a], "model") == 0 ? kModel : kClear;
  char** program = argv + a + 1;
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  double start = now();
  pid_t pid = fork();
  if (pid == 0) {
    execv(program[0], program);
    _exit(127);
  }
  int status = 1;
  if (waitFor(d, pid, program[0], wanted) == 0) {
    double ms = (now() - start) * 1000;
    printf("first_frame_ms=%.0f peak_rss_kib=%ld", ms, peakRssKib(pid));
    status = 0;
    if (restSeconds > 0) {
      double wait = restFrom > 0 ? restFrom - clockSeconds(CLOCK_REALTIME) : 1.0;
      if (wait < 0) {
        fprintf(stderr, "%s showed its first frame after its rest was to be measured\n", program[0]);
        status = 1;
        restSeconds = 0;
      } else {
        usleep((useconds_t)(wait * 1e6));
      }
    }
    if (restSeconds > 0) {
      long t0 = cpuTicks(pid);
      double s0 = now();
      usleep((useconds_t)(restSeconds * 1e6));
      long t1 = cpuTicks(pid);
      double s1 = now();
      if (t0 < 0 || t1 < 0 || waitpid(pid, NULL, WNOHANG) == pid) {
        fprintf(stderr, "%s ended while it was measured at rest\n", program[0]);
        status = 1;
      } else {
        printf(" rest_cpu_ms=%.2f", (t1 - t0) * 1000.0 / sysconf(_SC_CLK_TCK) / (s1 - s0));
      }
    }
    if (status == 0 && dropper) {
      if (drop(dropper, missing) != 0 || waitFor(d, pid, program[0], kEmpty) != 0 ||
          drop(dropper, reopened) != 0 || waitFor(d, pid, program[0], kModel) != 0)
        status = 1;
      else
        printf(" reopen_peak_rss_kib=%ld", peakRssKib(pid));
    }
    printf("\n");
  } else if (waitpid(pid, NULL, WNOHANG) == pid) {
    pid = 0;
  }
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
  }
  XCloseDisplay(d);
  return status;
}
