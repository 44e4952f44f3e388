// The view's camera moves as the mouse drives them: the start placement, an orbit turning the eye
// and its up vector, and a pan moving the target in world space after an orbit.

#include "glviewer/app/orbit_camera.h"

#include <gtest/gtest.h>

namespace glviewer {
namespace {

constexpr int kWidth = 400, kHeight = 300;

MouseMotion drag(int x, int y, bool left) {
  return {x, y, kWidth, kHeight, left, !left};
}

void expectNear(const Vec3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-3f);
  EXPECT_NEAR(v.y, y, 1e-3f);
  EXPECT_NEAR(v.z, z, 1e-3f);
}

class OrbitCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    resetCameraControl();
    rebuildOrbitMatrices();
  }
  CameraNode camera;
};

TEST_F(OrbitCamera, StartValuesPlaceTheCameraWhereTheViewMadeIt) {
  placeCamera(&camera);
  expectNear(camera.position, 0, 0, 400);
  expectNear(camera.up, 0, 0.1f, 0);
  expectNear(camera.target, 0, 0, 0);
}

TEST_F(OrbitCamera, OrbitDragsTurnTheEyeAndUpAboutTheTarget) {
  // A quarter of the window's width is a quarter turn; the first event of a drag only starts it.
  const struct {
    int dx, dy;
    Vec3 eye, up;
  } cases[] = {
      {-kWidth / 4, 0, {400, 0, 0}, {0, 0.1f, 0}},    // yaw +90 degrees about y
      {0, -kHeight / 4, {0, -400, 0}, {0, 0, 0.1f}},  // pitch +90 degrees about x
  };
  for (const auto& c : cases) {
    SetUp();
    ASSERT_TRUE(dragOrbitCamera(drag(200, 150, true)));
    ASSERT_TRUE(dragOrbitCamera(drag(200 + c.dx, 150 + c.dy, true)));
    placeCamera(&camera);
    expectNear(camera.position, c.eye.x, c.eye.y, c.eye.z);
    expectNear(camera.up, c.up.x, c.up.y, c.up.z);
  }
}

TEST_F(OrbitCamera, PanAfterAQuarterTurnMovesTheTargetAlongTheView) {
  dragOrbitCamera(drag(200, 150, true));
  dragOrbitCamera(drag(100, 150, true));  // eye now on +x, looking along -x
  // Released, the drag ends; a middle drag then pans.
  EXPECT_FALSE(dragOrbitCamera({0, 0, kWidth, kHeight, false, false}));
  ASSERT_TRUE(dragOrbitCamera(drag(200, 150, false)));
  ASSERT_TRUE(dragOrbitCamera(drag(100, 150, false)));
  // A quarter of the width at distance 400 is 150 units; the step (150, 0, 0) turned back by the
  // inverse orbit is along z, and the target's z takes it subtracted.
  placeCamera(&camera);
  expectNear(camera.target, 0, 0, -150);
  expectNear(camera.position, 400, 0, 0);  // a pan does not turn the eye
}

}  // namespace
}  // namespace glviewer
