// Refusing a file one byte over a reader's limit against reading the same file once with cat, in
// one run. The refusal must not read the file: it should cost at most 0.01 of the read.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/ffx/ffx_archive.h"
#include "formats/file_io.h"
#include "formats/registry.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double medianSeconds(int repetitions, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < repetitions; ++i) {
    auto start = Clock::now();
    f();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// A file of `size` bytes of real data (not a sparse file, so that cat reads every byte).
bool writeFile(const std::string& path, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<unsigned char> block(size_t{1} << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 131 + 7);
  size_t left = size;
  bool ok = true;
  while (left && ok) {
    size_t n = std::min(left, block.size());
    ok = std::fwrite(block.data(), 1, n, f) == n;
    left -= n;
  }
  return std::fclose(f) == 0 && ok;
}

struct Case {
  const char* reader;
  const char* name;
  size_t limit;
};

}  // namespace

int main() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("refusal_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  FormatRegistry* registry = createFormatRegistry();
  const Case cases[] = {
      {"Final Fantasy X", "over.FFB", kFfxMaxFileBytes},
      {"Kingdom Hearts", "over.MDLS", kMaxGameFileSize},
      {"Kingdom Hearts 2", "over.MDLX", kMaxGameFileSize},
      {"Final Fantasy XII", "over.RAW", kMaxGameFileSize},
  };
  int status = 0;
  for (const Case& c : cases) {
    const std::string path = (dir / c.name).string();
    if (!writeFile(path, c.limit + 1)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      status = 1;
      break;
    }
    // A Kingdom Hearts 2 file is known by its first bytes, so this one begins like one.
    if (std::string(c.name) == "over.MDLX") {
      FILE* f = std::fopen(path.c_str(), "r+b");
      std::fwrite("BAR\x01", 1, 4, f);
      std::fclose(f);
    }
    const std::string cat = "cat '" + path + "' > /dev/null";
    std::system(cat.c_str());  // once to bring it into the page cache, as the refusal finds it
    double read = medianSeconds(5, [&] { std::system(cat.c_str()); });
    bool refused = true;
    double refusal = medianSeconds(51, [&] {
      refused = !openScene(registry, path.c_str()) &&
                lastOpenError(registry).failure == OpenFailure::kTooLarge && refused;
    });
    std::printf("%-18s %10zu bytes: refused in %8.1f us, cat reads it in %8.1f us, refusal / read = %.5f%s\n",
                c.reader, c.limit + 1, refusal * 1e6, read * 1e6, refusal / read,
                refused ? "" : " (NOT REFUSED)");
    if (!refused) status = 1;
    std::filesystem::remove(path);
  }
  destroyFormatRegistry();
  std::filesystem::remove_all(dir);
  std::printf("target: refusal / read <= 0.01\n");
  return status;
}
