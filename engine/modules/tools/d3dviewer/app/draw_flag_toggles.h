#pragma once
// The draw flags that the tool bar and the model menu toggle, one row a flag, so that both ask
// one table which bit an id stands for.

#include <cstdint>

#include "d3dviewer/app/model_menu.h"
#include "d3dviewer/renderer/model_instance.h"

// Menu items 1 to 4 and tools 5 to 10 of the main frame.
enum CommandId {
  kQuit = 1,
  kAbout = 2,
  kBackgroundColour = 3,
  kOpen = 4,
  kToggleTexture = 5,
  kToggleBlending = 6,
  kToggleFlat = 7,
  kToggleBones = 8,
  kToggleWireframe = 9,
  kViewTextures = 10,
};

struct DrawFlagToggle {
  int toolId;
  int menuId;  // the model menu's check item; 0 where the menu has none
  int32_t flag;
};

inline constexpr DrawFlagToggle kDrawFlagToggles[] = {
    {kToggleTexture, kMenuTexture, kDrawTexture},       {kToggleBlending, kMenuBlending, kDrawBlending},
    {kToggleFlat, 0, kDrawFlat},                        {kToggleBones, kMenuBones, kDrawBones},
    {kToggleWireframe, kMenuWireframe, kDrawWireframe},
};
