// The memory a gzip bomb costs before it is refused: 300 gzip members of 1 MiB of zeros each (about
// 315 KB) inflate past the archive cap. Each case runs in a child process of its own, which reports
// its peak resident size; the goal is at most 1.1 x the cap + 16 MiB.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "fixtures/ffx_writer.h"
#include "formats/ffx/ffx_archive.h"

namespace {

// A field of /proc/self/status in KiB, or 0.
long statusKib(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kib = 0;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) kib = std::atol(line + n);
  std::fclose(f);
  return kib;
}

struct Peak {
  long startKib = 0;
  long peakKib = 0;
  bool refused = false;
  bool ran = false;
};

Peak inflateInChild(const std::vector<uint8_t>& bomb) {
  int fds[2];
  Peak peak;
  if (pipe(fds) != 0) return peak;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    Peak p;
    p.startKib = statusKib("VmRSS:");
    p.refused = !readFfxArchiveFromMemory(bomb);
    p.peakKib = statusKib("VmHWM:");
    p.ran = true;
    ssize_t written = write(fds[1], &p, sizeof p);
    _exit(written == static_cast<ssize_t>(sizeof p) ? 0 : 1);
  }
  close(fds[1]);
  if (child > 0) {
    if (read(fds[0], &peak, sizeof peak) != static_cast<ssize_t>(sizeof peak)) peak = Peak{};
    int status = 0;
    waitpid(child, &status, 0);
  }
  close(fds[0]);
  return peak;
}

}  // namespace

int main() {
  constexpr double kMiB = 1 << 20;
  const double goal = 1.1 * static_cast<double>(kFfxMaxArchiveBytes) + 16 * kMiB;
  int status = 0;
  for (bool zlibMembers : {false, true}) {
    const std::vector<uint8_t> bomb = ffxw::gzipBomb(300, size_t{1} << 20, zlibMembers);
    const Peak p = inflateInChild(bomb);
    if (!p.ran) {
      std::printf("the child process did not report\n");
      return 1;
    }
    const double peak = static_cast<double>(p.peakKib) * 1024;
    std::printf(
        "%-26s %7zu bytes: %s, peak resident %6.1f MiB (%5.1f MiB at the start), "
        "peak / goal = %.3f\n",
        zlibMembers ? "bomb, members for zlib" : "bomb, members for libdeflate", bomb.size(),
        p.refused ? "refused" : "NOT REFUSED", peak / kMiB, static_cast<double>(p.startKib) / 1024,
        peak / goal);
    if (!p.refused) status = 1;
  }
  std::printf("goal: peak <= 1.1 x %.0f MiB + 16 MiB = %.1f MiB\n",
              static_cast<double>(kFfxMaxArchiveBytes) / kMiB, goal / kMiB);
  return status;
}
