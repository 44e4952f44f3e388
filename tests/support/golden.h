#pragma once
// Pictures compared with stored references for the drawing tests: a channel may differ by a
// tolerance, and a share of the pixels by more. A failing comparison leaves the picture and a
// difference image (differing pixels in magenta over a dimmed copy) in the working folder.
// QUORVANE_UPDATE_GOLDEN=1 writes new references instead.

#include <gtest/gtest.h>

#include <string>

#include "platform/egl_surface.h"

struct Tolerance {
  int channel = 12;           // largest difference of a channel that counts as the same
  double pixelShare = 0.003;  // share of the pixels that may differ by more
};

// Pixels whose colours differ by more than the channel tolerance; alpha is not compared.
int differingPixels(const PixelImage& a, const PixelImage& b, int channelTolerance,
                    PixelImage* difference = nullptr);

// `image` against folder/name.png.
::testing::AssertionResult matchesReference(const std::string& folder, const std::string& name,
                                            const PixelImage& image, Tolerance tolerance = {});
