#pragma once
// Kingdom Hearts 2 models (".MDLX"): a BAR archive whose entry 0 is the model as DMA tag lists over
// VIF packets and whose entry 1 holds the textures as GS uploads with their palettes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "formats/scene.h"

// Why a file was refused, and the byte offset in the file the refusal is about.
struct Kh2Failure {
  const char* reason = nullptr;
  size_t offset = 0;
};

// Decodes a whole file held in memory. Null when the file is refused; `failure`, when given, says why.
// Uses gGsMemory as scratch.
std::unique_ptr<Scene> loadKh2Scene(std::span<const uint8_t> image, Kh2Failure* failure = nullptr);
