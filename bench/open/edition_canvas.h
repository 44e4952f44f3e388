#pragma once
// What the open benchmark's own programs take from the edition they stand for: the views' pixel
// format, and the OpenGL context each edition's view makes (quorvane: 3.3 core; quorvane-gl: the
// library's default, a compatibility profile).

#include <wx/glcanvas.h>

#include <memory>

inline wxGLAttributes editionAttributes() {
  wxGLAttributes a;
  a.PlatformDefaults().RGBA().DoubleBuffer().Depth(16).EndList();
  return a;
}

inline std::unique_ptr<wxGLContext> editionContext(wxGLCanvas* canvas, bool glEdition) {
  if (glEdition) return std::make_unique<wxGLContext>(canvas);
  wxGLContextAttrs attrs;
  attrs.PlatformDefaults().CoreProfile().OGLVersion(3, 3).EndList();
  return std::make_unique<wxGLContext>(canvas, nullptr, &attrs);
}
