#include "viewapp/screen_fit.h"

#include <algorithm>

namespace {
// One axis: the length no larger than the area's, then the start moved back inside.
void fitAxis(int& start, int& length, int areaStart, int areaLength) {
  length = std::min(length, areaLength);
  start = std::clamp(start, areaStart, areaStart + areaLength - length);
}
}  // namespace

ScreenRect fitInto(const ScreenRect& wanted, const ScreenRect& area) {
  ScreenRect r = wanted;
  if (area.width <= 0 || area.height <= 0) return r;  // no screen to fit into
  fitAxis(r.x, r.width, area.x, area.width);
  fitAxis(r.y, r.height, area.y, area.height);
  return r;
}
