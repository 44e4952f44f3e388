#pragma once
// Kingdom Hearts 2 models (".MDLX"): a BAR archive whose entry 0 is the model as DMA tag lists over
// VIF packets and whose entry 1 holds the textures as GS uploads with their palettes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "formats/read_error.h"
#include "formats/scene.h"

// Decodes a whole file held in memory. Null when the file is refused; `failure`, when given, says why
// and at which byte of the file. Uses gGsMemory as scratch.
std::unique_ptr<Scene> loadKh2Scene(std::span<const uint8_t> image, ReadError* failure = nullptr);
