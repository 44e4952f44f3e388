// A window that fits its screen's work area stays as it asked; one that does not is moved, and
// shrunk where it is larger, until it lies inside. Once a manager frames it, its whole frame is
// brought inside, however the manager places the frames it is asked for.
#include "viewapp/screen_fit.h"

#include <gtest/gtest.h>

#include <optional>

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

// A window manager as the fit meets it: it frames a window with its decorations, and places a
// frame it is asked for off by an offset of its own, takes a move only after the first request,
// or takes no move at all.
struct Manager {
  ScreenRect client;
  FrameExtents extents;
  int offsetX = 0, offsetY = 0;
  int movesIgnored = 0;  // the first requests' moves are not taken, their sizes are
  bool refusesMoves = false;
  void take(const FrameRequest& r) {
    if (!refusesMoves && movesIgnored-- <= 0) {
      client.x = r.x + offsetX + extents.left;
      client.y = r.y + offsetY + extents.top;
    }
    client.width = r.width;
    client.height = r.height;
  }
  ScreenRect outer() const {
    return {client.x - extents.left, client.y - extents.top, client.width + extents.left + extents.right,
            client.height + extents.top + extents.bottom};
  }
};
bool inside(const ScreenRect& r, const ScreenRect& area) {
  return r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width &&
         r.y + r.height <= area.y + area.height;
}
// Feeds the fit with the window's place after each request the manager takes, as the window's
// configure events do; the requests made.
int settle(FramedFit& fit, Manager& manager, const ScreenRect& area) {
  int requests = 0;
  for (int event = 0; event < 40; ++event) {
    std::optional<FrameRequest> request = fit.update(manager.client, manager.extents, area);
    if (fit.settled()) break;
    if (!request) continue;
    ++requests;
    manager.take(*request);
  }
  return requests;
}

// A laptop's screen with a task bar at its foot.
constexpr ScreenRect kLaptop = {0, 0, 1280, 694};

TEST(FramedFit, TheWholeFrameIsBroughtIntoTheWorkArea) {
  const FrameExtents icewm = {5, 5, 24, 5}, fluxbox = {1, 1, 20, 4};
  const struct Case {
    const char* what;
    Manager manager;
    ScreenRect area;
    bool fits;  // at the end
    int requests;
  } cases[] = {
      {"a frame inside asks for nothing", {{100, 120, 800, 500}, icewm}, kLaptop, true, 0},
      {"no manager: the window alone", {{0, -20, 800, 500}, {}}, kLaptop, true, 1},
      {"the title bar above the screen", {{0, 19, 1280, 675}, icewm}, kLaptop, true, 1},
      {"over the panel below", {{1, 20, 1280, 700}, fluxbox}, kLaptop, true, 1},
      {"a dialog centred for a taller screen", {{269, -78, 1096, 822}, fluxbox}, {0, 0, 1366, 748}, true, 1},
      {"frames placed off by the borders", {{0, 19, 1280, 675}, icewm, -5, -5}, kLaptop, true, 2},
      {"a move taken only after a resize", {{0, 19, 1280, 675}, icewm, 0, 0, 1}, kLaptop, true, 3},
      {"both", {{0, 19, 1280, 675}, icewm, 5, 10, 1}, kLaptop, true, 3},
      {"a manager that takes no move", {{0, 19, 1280, 675}, icewm, 0, 0, 0, true}, kLaptop, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FramedFit fit;
    Manager manager = c.manager;
    const int requests = settle(fit, manager, c.area);
    // One that cannot be brought inside is waited for, and asked nothing more, as it stays.
    EXPECT_EQ(fit.settled(), c.fits);
    EXPECT_EQ(inside(manager.outer(), c.area), c.fits);
    EXPECT_LE(requests, c.requests);
  }
}

TEST(FramedFit, ARequestIsMadeOnceUntilTheWindowMoves) {
  FramedFit fit;
  const ScreenRect client = {0, 19, 1280, 675};
  const FrameExtents extents = {5, 5, 24, 5};
  const std::optional<FrameRequest> first = fit.update(client, extents, kLaptop);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (FrameRequest{0, 0, 1270, 665}));
  // Events from before the request was taken say the same.
  EXPECT_FALSE(fit.update(client, extents, kLaptop));
  EXPECT_FALSE(fit.settled());
}

TEST(FramedFit, AManagerThatRefusesEveryPlaceIsAskedABoundedNumberOfTimes) {
  FramedFit fit;
  int requests = 0;
  for (int event = 0; event < 100 && !fit.settled(); ++event)
    if (fit.update({0, 19 + event % 2, 1280, 675}, {5, 5, 24, 5}, kLaptop)) ++requests;
  EXPECT_TRUE(fit.settled());
  EXPECT_EQ(requests, FramedFit::kMaxRequests);
}

TEST(FramedFit, OnceInsideTheUsersMovesStandUntilTheDecorationsChange) {
  FramedFit fit;
  Manager manager = {{0, 19, 1280, 675}, {5, 5, 24, 5}};
  settle(fit, manager, kLaptop);
  ASSERT_TRUE(inside(manager.outer(), kLaptop));
  // The user drags the window half off the screen.
  manager.client.x += 700;
  EXPECT_FALSE(fit.update(manager.client, manager.extents, kLaptop));
  EXPECT_TRUE(fit.settled());
  // The manager frames it anew, with a taller title bar: it is brought back inside.
  manager.extents.top = 30;
  manager.client.y += 6;
  const std::optional<FrameRequest> again = fit.update(manager.client, manager.extents, kLaptop);
  ASSERT_TRUE(again);
  manager.take(*again);
  settle(fit, manager, kLaptop);
  EXPECT_TRUE(inside(manager.outer(), kLaptop));
}
}  // namespace
