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

std::optional<FrameRequest> FramedFit::update(const ScreenRect& client, const FrameExtents& extents,
                                              const ScreenRect& area) {
  if (fittedWith_ != extents) {
    // Framed anew: what was learnt of the manager's placing held for the old decorations.
    fittedWith_ = extents;
    settled_ = false;
    requests_ = 0;
    askedAt_.reset();
    asked_.reset();
    offsetX_ = offsetY_ = 0;
  }
  if (settled_) return std::nullopt;
  const ScreenRect outer = {client.x - extents.left, client.y - extents.top,
                            client.width + extents.left + extents.right,
                            client.height + extents.top + extents.bottom};
  const ScreenRect fitted = fitInto(outer, area);
  if (fitted == outer) {
    settled_ = true;
    return std::nullopt;
  }
  const Seen seen = {client, extents};
  if (askedAt_ == seen) return std::nullopt;  // the last request has not been taken yet
  if (requests_ == kMaxRequests) {
    settled_ = true;
    return std::nullopt;
  }
  if (asked_) {
    offsetX_ = outer.x - asked_->x;
    offsetY_ = outer.y - asked_->y;
  }
  ++requests_;
  askedAt_ = seen;
  asked_ = FrameRequest{fitted.x - offsetX_, fitted.y - offsetY_, fitted.width - extents.left - extents.right,
                        fitted.height - extents.top - extents.bottom};
  return asked_;
}
