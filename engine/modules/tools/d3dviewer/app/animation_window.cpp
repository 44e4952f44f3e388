#include "d3dviewer/app/animation_window.h"

#include "d3dviewer/app/viewer_app.h"
#include "d3dviewer/renderer/model_instance.h"
#include "formats/motion_engine.h"
#include "formats/scene.h"

namespace {
constexpr int kTreeId = 1;
constexpr const char* kMotionsNeedProgram =
    "Kingdom Hearts motions play only in a build given the game's program (see the README)";
}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(AnimationWindow, wxFrame)
  EVT_CLOSE(AnimationWindow::onClose)
  EVT_TREE_SEL_CHANGING(kTreeId, AnimationWindow::onSelChanging)
  EVT_TREE_SEL_CHANGED(kTreeId, AnimationWindow::onSelChanged)
wxEND_EVENT_TABLE()
// clang-format on

AnimationWindow::AnimationWindow(wxWindow* parent, const wxPoint& position, const wxSize& size)
    : wxFrame(parent, wxID_ANY, "Animations", position, size,
              wxCAPTION | wxRESIZE_BORDER | wxFRAME_FLOAT_ON_PARENT | wxFRAME_TOOL_WINDOW, "frame") {
  tree = new wxTreeCtrl(this, kTreeId, wxDefaultPosition, wxDefaultSize, wxTR_HAS_BUTTONS | wxTR_NO_LINES,
                        wxDefaultValidator, "treeCtrl");
  tree->Bind(wxEVT_LEFT_DOWN, &AnimationWindow::onTreeLeftDown, this);
  fillAnimationTree(nullptr, nullptr);
}

void AnimationWindow::fillAnimationTree(Scene* s, ModelInstance* i) {
  scene = s;
  instance = i;
  tree->DeleteAllItems();
  addItems();
  // The library's own tree selects its root as the root is added: nothing is selected until the
  // user picks a leaf. No event comes of it.
  tree->Unselect();
}

void AnimationWindow::addItems() {
  if (!scene || scene->groups.count() == 0) {
    tree->AddRoot("No animation");
    return;
  }
  wxTreeItemId root = tree->AddRoot(wxString::Format("Animations (%d)", scene->groups.count()));
  for (int32_t g = 0; g < scene->groups.count(); ++g) {
    const AnimationGroup& group = scene->groups[g];
    wxTreeItemId item =
        tree->AppendItem(root, wxString::Format("%s (%d)", group.name, group.animations.count()));
    for (int32_t j = 0; j < group.animations.count(); ++j) {
      const Animation* a = group.animations[j].get();
      tree->AppendItem(item, wxString::Format("%s", a ? animationName(a) : ""), -1, -1,
                       new AnimationItemData(g, j));
    }
  }
}

void AnimationWindow::onSelChanging(wxTreeEvent& event) {
  if (!event.GetItem().IsOk() || !tree->GetItemData(event.GetItem())) event.Veto();
}

void AnimationWindow::onSelChanged(wxTreeEvent& event) {
  pick(event.GetItem());
}

// The tree says nothing of a click on the item already chosen; such a click chooses it again, and
// so starts it afresh, a stopped motion among them.
void AnimationWindow::onTreeLeftDown(wxMouseEvent& event) {
  event.Skip();
  int flags = 0;
  wxTreeItemId item = tree->HitTest(event.GetPosition(), flags);
  if (item.IsOk() && (flags & wxTREE_HITTEST_ONITEM) && item == tree->GetSelection()) pick(item);
}

void AnimationWindow::pick(const wxTreeItemId& item) {
  if (!item.IsOk()) return;
  auto* data = static_cast<AnimationItemData*>(tree->GetItemData(item));
  if (!data || !instance) return;
  playAnimation(instance, data->group, data->index);
  const Animation* picked = instance->animation;
  bool canRun = motionEngine() && motionEngine()->ready();
  if (picked && picked->needsMotionEngine() && !canRun && gMainFrame)
    gMainFrame->SetStatusText(kMotionsNeedProgram, 0);
}

// The window has no close box and lives as long as the main frame, which the rest of the program
// relies on; a window manager may still ask it to close.
void AnimationWindow::onClose(wxCloseEvent& event) {
  if (event.CanVeto())
    event.Veto();
  else
    event.Skip();
}
