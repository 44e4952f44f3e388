/*
 * Builds the 3D view's pop-up menu for one ModelInstance: draw-flag checks ticked from its
 * drawFlags, a shading submenu, one check item per shape of its Scene, and two disabled entries.
 */
#include "d3dviewer/app/model_menu.h"

#include "d3dviewer/app/draw_flag_toggles.h"
#include "d3dviewer/renderer/model_instance.h"
#include "formats/scene.h"

ModelMenu::ModelMenu(ModelInstance* instance) : wxMenu("test") {
  // Appends an item only for an id that a row of kDrawFlagToggles carries as menuId, ticked when
  // that row's flag is set.
  auto check = [&](int id, const char* label, const char* help) {
    for (const DrawFlagToggle& t : kDrawFlagToggles)
      if (t.menuId == id) AppendCheckItem(id, label, help)->Check(instance->drawFlags & t.flag);
  };
  check(kMenuTexture, "Texture", "Toggle current model texture");
  check(kMenuBlending, "Blending", "Toggle current model alpha blending");
  check(kMenuBones, "Bones", "Toggle current model bones display");
  check(kMenuWireframe, "Wireframe", "Toggle current model wireframe");

  auto* shading = new wxMenu;
  shading->AppendRadioItem(kMenuFlat, "Flat", "");
  shading->AppendRadioItem(kMenuGouraud, "Gouraud", "");
  Append(wxID_ANY, "Shading", shading, "Change current model shading mode");

  auto* lod = new wxMenu;
  const Scene* scene = instance->scene;
  // Ids count up from kMenuFirstLod by shape index, so shape 2 gets 21; the canvas routes only ids
  // up to kMenuLastHandledLod, 28.
  for (int32_t i = 0; i < scene->shapes.count(); ++i)
    lod->AppendCheckItem(kMenuFirstLod + i, shapeName(&scene->shapes[i]), "Change Lod")
        ->Check(i == currentLod(*instance));
  Append(wxID_ANY, "LOD", lod, "Change the LOD of the current model");

  Append(kMenuViewTextures, "View textures", "Show the textures of current model")->Enable(false);
  Append(kMenuViewStats, "View stats", "Show the stats of current model")->Enable(false);
}
