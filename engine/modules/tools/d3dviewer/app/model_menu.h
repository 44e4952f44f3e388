#pragma once
// The pop-up menu of the 3D view for the model on show: draw-flag checks, shading and levels of detail.

#include <wx/menu.h>

class ModelInstance;

enum ModelMenuId {
  kMenuTexture = 11,
  kMenuBlending = 12,
  kMenuBones = 13,
  kMenuWireframe = 14,
  kMenuFlat = 15,
  kMenuGouraud = 16,
  kMenuViewTextures = 17,
  kMenuViewStats = 18,
  kMenuFirstLod = 19,
  kMenuLastHandledLod = 28,
};

class ModelMenu : public wxMenu {
 public:
  explicit ModelMenu(ModelInstance* instance);
};
