/*
 * Paths asked for before the view starts are held and later opened in order; once closing begins,
 * nothing is held or opened.
 */
#include "viewapp/deferred_opens.h"

#include <utility>

bool DeferredOpens::mayOpen(const char* path, bool viewStarted) {
  if (closing_) return false;
  if (viewStarted) return true;
  kept_.emplace_back(path);
  return false;
}

void DeferredOpens::openKept(Open open) {
  std::vector<std::string> paths = std::move(kept_);
  // A moved-from vector is not guaranteed empty, so this clear is what leaves kept_ empty.
  kept_.clear();
  for (const std::string& path : paths) open(path.c_str());
}

void DeferredOpens::beginClosing() {
  closing_ = true;
  kept_.clear();
}
