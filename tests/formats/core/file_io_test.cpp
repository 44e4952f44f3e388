// Reading a file through a fixed block without keeping it: what it counts, and where it stops.

#include "formats/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(FileIoTest, ReadAndDiscardCountsNoMoreThanTheSizeMeasuredAtOpening) {
  const fs::path dir = fs::path(testing::TempDir()) / "formats_file_io";
  fs::create_directories(dir);
  const fs::path file = dir / "blocks.bin";
  std::ofstream(file, std::ios::binary) << std::string(40000, 'x');  // more than two blocks
  struct Case {
    const char* what;
    std::string path;
    size_t maxSize;
    size_t counted;
  } cases[] = {
      {"a file read whole", file.string(), 1 << 20, 40000},
      {"a file larger than the limit is refused before reading", file.string(), 39999, 0},
      {"a missing file", (dir / "missing.bin").string(), 1 << 20, 0},
      // The system's process files say they hold nothing and give text when read: a file whose
      // length is not what it was measured at, as one that grows while it is read.
      {"a file that holds more than its measured size", "/proc/self/status", 1 << 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(readAndDiscard(c.path.c_str(), c.maxSize), c.counted);
  }
}

}  // namespace
