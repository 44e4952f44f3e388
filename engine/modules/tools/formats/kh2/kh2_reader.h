#pragma once
// Kingdom Hearts 2 models (".MDLX"): a BAR archive whose entry 0 is the model as DMA tag lists over
// VIF packets and whose entry 1 holds the textures as GS uploads with their palettes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "formats/byte_reader.h"
#include "formats/read_error.h"
#include "formats/scene.h"

// What one load may hold, whatever the size of its file: eight times the largest file (the console
// held each in 32 MiB). A strip element of 6 bytes (its flag, index and coordinates) becomes a
// triangle of 72, a position of 12 bytes its 72 bytes of vertex records, and a 32-bit texel word four
// texels with their index scratch; part records may share their tag lists, so a small file could
// otherwise ask for far more.
constexpr size_t kKh2DecodeLimit = size_t{256} << 20;

// Decodes a whole file held in memory. Null when the file is refused; `failure`, when given, says why
// and at which byte of the file. Uses gGsMemory as scratch. Everything it allocates is charged to
// `budget`; without one, to a budget of the format's limit.
std::unique_ptr<Scene> loadKh2Scene(std::span<const uint8_t> image, ReadError* failure = nullptr,
                                    DecodeBudget* budget = nullptr);
