#pragma once
// The files asked for before the 3D view has started: they wait for it, because program sets and
// buffers are made in the view's OpenGL context, and a close that comes first drops them, because
// closing releases the registry they would be opened through.

#include <string>
#include <vector>

class DeferredOpens {
 public:
  using Open = void (*)(const char* path);

  // Whether `open` may go ahead now: false while the view has not started (the path is kept for
  // later) and once closing has begun (the path is dropped).
  bool mayOpen(const char* path, bool viewStarted);
  // Opens what was kept, in the order it was asked for; nothing once closing has begun.
  void openKept(Open open);
  // Closing has begun: nothing kept or asked for from now on is opened.
  void beginClosing();
  bool closing() const { return closing_; }

 private:
  std::vector<std::string> kept_;
  bool closing_ = false;
};
