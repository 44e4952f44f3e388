/*
 * Compares a picture with a stored PNG reference on the red, green and blue bytes of each pixel.
 * differingPixels counts the pixels whose largest channel difference exceeds a tolerance and can
 * paint a difference image. matchesReference loads the reference and checks its size. It lets a
 * share of the pixels differ, and past that share it fails and writes the actual and difference
 * images. With the update variable at 1 it writes the reference instead.
 */
#include "golden.h"

#include <algorithm>
#include <cstdlib>

#include "png_image.h"

namespace {

int channel(uint32_t c, int shift) {
  return static_cast<int>((c >> shift) & 0xFF);
}

int maxChannelDifference(uint32_t a, uint32_t b) {
  int most = 0;
  // Shifts 0, 8 and 16 cover red, green and blue; 0x102030 against 0x10252A differs by 0, 5 and 6,
  // giving 6.
  for (int s = 0; s < 24; s += 8) most = std::max(most, std::abs(channel(a, s) - channel(b, s)));
  return most;
}

}  // namespace

// Only a's width and height are walked, so b must be at least that large; the difference image
// starts as a copy of a to get the same size.
int differingPixels(const PixelImage& a, const PixelImage& b, int channelTolerance, PixelImage* difference) {
  int count = 0;
  if (difference) *difference = a;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const uint32_t ca = a.at(x, y) & 0xFFFFFFu, cb = b.at(x, y) & 0xFFFFFFu;
      const bool differs = maxChannelDifference(ca, cb) > channelTolerance;
      count += differs;
      if (difference) {
        uint8_t* p = &difference->rgba[4 * (y * a.width + x)];
        // Matching pixels turn grey at a third of a's green byte, differing ones opaque magenta.
        const uint8_t grey = static_cast<uint8_t>(channel(ca, 8) / 3);
        p[0] = differs ? 255 : grey;
        p[1] = differs ? 0 : grey;
        p[2] = differs ? 255 : grey;
        p[3] = 255;
      }
    }
  }
  return count;
}

::testing::AssertionResult matchesReference(const std::string& folder, const std::string& name,
                                            const PixelImage& image, Tolerance tolerance) {
  const std::string reference = folder + "/" + name + ".png";
  const char* update = std::getenv("QUORVANE_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    if (writePng(reference, image)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cannot write " << reference;
  }
  PixelImage expected;
  if (!readPng(reference, &expected)) return ::testing::AssertionFailure() << "no reference " << reference;
  // Checked before comparing, since differingPixels walks image's size over expected.
  if (expected.width != image.width || expected.height != image.height)
    return ::testing::AssertionFailure()
           << name << ": the reference is " << expected.width << "x" << expected.height << ", the picture "
           << image.width << "x" << image.height;
  PixelImage difference;
  const int differing = differingPixels(image, expected, tolerance.channel, &difference);
  // For 64x64 at the default share 0.003 the limit is 12.288, so up to 12 differing pixels pass.
  if (differing <= tolerance.pixelShare * image.width * image.height) return ::testing::AssertionSuccess();
  // Written under the bare name in the working folder, so the reference in folder stays as it was.
  writePng(name + ".actual.png", image);
  writePng(name + ".difference.png", difference);
  return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ; see " << name
                                       << ".actual.png and " << name << ".difference.png";
}
