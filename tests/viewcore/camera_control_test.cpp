// The view's camera arithmetic without a display: zoom, orbit and pan drags, the start-up
// camera and the frame step.

#include "viewcore/camera_control.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

class CameraControlTest : public ::testing::Test {
 protected:
  void SetUp() override { resetCameraControl(); }
  // Every motion happens in an 800 by 600 view; the last two flags are the left and middle
  // buttons.
  static MouseMotion motion(int x, int y, bool left, bool middle) { return {x, y, 800, 600, left, middle}; }
};

// From the start distance of 400, a notch of 120 gives 388 and a notch of -120 gives 412, a change
// of 12 either way; a rotation of 8000 would pass below zero and is held at 0.
TEST_F(CameraControlTest, WheelNotchesChangeTheDistanceByAShareOfItself) {
  struct Case {
    int rotation;
    float expected;
  } cases[] = {{120, 388.0f}, {-120, 412.0f}, {0, 400.0f}, {8000, 0.0f}};
  for (const Case& c : cases) {
    resetCameraControl();
    zoomCamera(c.rotation);
    EXPECT_FLOAT_EQ(gCameraDistance, c.expected) << c.rotation;
  }
  zoomCamera(-120);  // a distance that reached 0 stays there
  EXPECT_FLOAT_EQ(gCameraDistance, 0.0f);
}

TEST_F(CameraControlTest, HalfWidthOrbitDragTurnsYawByMinusPi) {
  EXPECT_TRUE(dragCamera(motion(0, 300, true, false)));  // the first event only records
  EXPECT_FLOAT_EQ(gCameraYaw, 0.0f);
  // Across 800 pixels, a drag of 400 to the right, half the width, turns yaw by minus pi and
  // leaves pitch at 0.
  EXPECT_TRUE(dragCamera(motion(400, 300, true, false)));
  EXPECT_NEAR(gCameraYaw, -std::numbers::pi, 1e-5);
  EXPECT_FLOAT_EQ(gCameraPitch, 0.0f);
}

// Runs once with an orbit drag and once with a pan drag. After the release, the next press must
// only record where the mouse is and not move the camera by the 520 pixels from the last drag
// point.
TEST_F(CameraControlTest, ReleasingTheButtonEndsTheDragWithoutAJump) {
  struct Case {
    bool left, middle;
  } drags[] = {{true, false}, {false, true}};
  for (const Case& d : drags) {
    resetCameraControl();
    dragCamera(motion(0, 300, d.left, d.middle));
    dragCamera(motion(80, 300, d.left, d.middle));
    const float yaw = gCameraYaw, x = gCameraTarget[0];
    EXPECT_FALSE(dragCamera(motion(400, 300, false, false)));  // moved with no button down
    EXPECT_FALSE(gOrbiting || gPanning);
    dragCamera(motion(600, 300, d.left, d.middle));  // a new drag starts where the mouse is
    EXPECT_FLOAT_EQ(gCameraYaw, yaw);
    EXPECT_FLOAT_EQ(gCameraTarget[0], x);
  }
}

// After cameraPlacement has run on the start values, a full 800-pixel pan to the right moves the
// target 600 along negative x and leaves y where it was.
TEST_F(CameraControlTest, FullWidthPanMovesTheTargetBy600) {
  cameraPlacement();
  dragCamera(motion(0, 300, false, true));
  dragCamera(motion(800, 300, false, true));
  EXPECT_NEAR(gCameraTarget[0], -600.0f, 1e-3);
  EXPECT_NEAR(gCameraTarget[1], 0.0f, 1e-3);
  EXPECT_TRUE(gPanning);
}

TEST_F(CameraControlTest, LeftButtonWinsOverMiddleAndNoButtonEndsBoth) {
  // With both buttons down the drag orbits and does not pan.
  EXPECT_TRUE(dragCamera(motion(10, 10, true, true)));
  EXPECT_TRUE(gOrbiting);
  EXPECT_FALSE(gPanning);
  EXPECT_FALSE(dragCamera(motion(10, 10, false, false)));
  EXPECT_FALSE(gOrbiting);
}

TEST_F(CameraControlTest, StartValuesGiveTheStartUpCamera) {
  const CameraPlacement placed = cameraPlacement();
  EXPECT_FLOAT_EQ(placed.offset.x, 0.0f);
  EXPECT_FLOAT_EQ(placed.offset.y, 0.0f);
  EXPECT_FLOAT_EQ(placed.offset.z, 400.0f);
  // Only the y of the up vector is checked, and it is expected to be 0.1.
  EXPECT_FLOAT_EQ(placed.up.y, 0.1f);
  EXPECT_FLOAT_EQ(placed.target.x, 0.0f);
}

TEST_F(CameraControlTest, FrameStepIsMillisecondsOver25AcrossAWrap) {
  EXPECT_FLOAT_EQ(frameStepBetween(1000, 1050), 2.0f);
  EXPECT_FLOAT_EQ(frameStepBetween(1000, 1000), 0.0f);
  // Ticks wrap at 32 bits: from 0xFFFFFFF0 to 0x0000000A is 16 ticks to the wrap plus 10, so 26
  // milliseconds make 26/25 of a step, just as 50 milliseconds make 2.
  EXPECT_FLOAT_EQ(frameStepBetween(0xFFFFFFF0u, 0x0000000Au), 26.0f / 25.0f);
}

}  // namespace
