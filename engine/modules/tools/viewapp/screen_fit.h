#pragma once
// Where a window goes when the place and size it asks for do not fit the screen's work area (the
// screen less the desktop's panels): moved, and shrunk where it is larger, until it lies inside.

struct ScreenRect {
  int x, y, width, height;
  bool operator==(const ScreenRect&) const = default;
};

// `wanted` unchanged where it lies inside `area`.
ScreenRect fitInto(const ScreenRect& wanted, const ScreenRect& area);
