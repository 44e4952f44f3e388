#pragma once
// Where a window goes when the place and size it asks for do not fit the screen's work area (the
// screen less the desktop's panels): moved, and shrunk where it is larger, until it lies inside.

#include <optional>

struct ScreenRect {
  int x, y, width, height;
  bool operator==(const ScreenRect&) const = default;
};

// `wanted` unchanged where it lies inside `area`.
ScreenRect fitInto(const ScreenRect& wanted, const ScreenRect& area);

// What a window manager's decorations add around a window on each side (none without a manager).
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const FrameExtents&) const = default;
};

// What to ask of a shown window so that its frame, decorations and all, comes to lie in the work
// area: the frame's top-left, where a move of the window places it, and the window's own size.
struct FrameRequest {
  int x, y, width, height;
  bool operator==(const FrameRequest&) const = default;
};

// Keeps a shown window's frame inside the work area while its manager frames it, fed with where
// the window is each time that changes. Managers frame a window in steps (borders first, a title
// bar later) and place a requested frame each in their own way, so every new place is checked
// again, and a request that landed off is corrected by how far it landed off. Once the frame lies
// inside, a window the user moves is left where it goes, until its decorations change.
class FramedFit {
 public:
  // Per change of decorations: a manager may take a move and a resize in two steps, or refuse a
  // place altogether.
  static constexpr int kMaxRequests = 8;

  // The window at `client` (its own rectangle on the screen) with `extents` around it, in `area`;
  // what to ask of it, when anything.
  std::optional<FrameRequest> update(const ScreenRect& client, const FrameExtents& extents,
                                     const ScreenRect& area);
  // Nothing more is to be asked until the decorations change: a request not yet made is dropped.
  bool settled() const { return settled_; }

 private:
  struct Seen {
    ScreenRect client;
    FrameExtents extents;
    bool operator==(const Seen&) const = default;
  };
  std::optional<FrameExtents> fittedWith_;  // the decorations the fit was last made for
  bool settled_ = false;                    // the frame lay inside, or the requests ran out
  int requests_ = 0;
  std::optional<Seen> askedAt_;  // where the window was when the last request went
  std::optional<FrameRequest> asked_;
  int offsetX_ = 0, offsetY_ = 0;  // where the manager put a frame, less where it was asked
};
