// A window that fits its screen's work area stays as it asked; one that does not is moved, and
// shrunk where it is larger, until it lies inside.
#include "viewapp/screen_fit.h"

#include <gtest/gtest.h>

namespace {

TEST(ScreenFit, WindowsAreMovedAndShrunkIntoTheWorkArea) {
  const ScreenRect frame = {50, 50, 1400, 1000};
  const struct Case {
    const char* what;
    ScreenRect wanted, area, fitted;
  } cases[] = {
      {"fits", frame, {0, 0, 1600, 1200}, frame},
      {"fits exactly", {0, 0, 1600, 1000}, {0, 0, 1600, 1000}, {0, 0, 1600, 1000}},
      {"too low: moved up", frame, {0, 0, 1600, 1000}, {50, 0, 1400, 1000}},
      {"too tall: shrunk", frame, {0, 0, 1600, 900}, {50, 0, 1400, 900}},
      {"both ways", frame, {0, 0, 1024, 768}, {0, 0, 1024, 768}},
      {"a panel below", frame, {0, 30, 1600, 1010}, {50, 40, 1400, 1000}},
      {"a panel above", {50, 10, 1400, 900}, {0, 30, 1600, 1170}, {50, 30, 1400, 900}},
      {"a panel on the left", frame, {100, 0, 1500, 1200}, {100, 50, 1400, 1000}},
      {"off the right", {1500, 100, 150, 300}, {0, 0, 1600, 1200}, {1450, 100, 150, 300}},
      {"a second screen", {50, 50, 150, 300}, {1600, 0, 1280, 1024}, {1600, 50, 150, 300}},
      {"no work area", frame, {0, 0, 0, 0}, frame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScreenRect r = fitInto(c.wanted, c.area);
    EXPECT_EQ(r.x, c.fitted.x);
    EXPECT_EQ(r.y, c.fitted.y);
    EXPECT_EQ(r.width, c.fitted.width);
    EXPECT_EQ(r.height, c.fitted.height);
  }
}

}  // namespace
