#pragma once
// Final Fantasy X / X-2 ".FFB" archives into Scenes: the scene build from a parsed "model.ffm", the
// four animation groups from the "%d.ffa" members, and the loads from a file or from memory.

#include <cstdint>
#include <memory>
#include <span>

#include "formats/ffx/ffa_animation.h"
#include "formats/ffx/ffm_model.h"
#include "formats/ffx/ffx_archive.h"
#include "formats/scene.h"

// A new Scene from a filled parse state, or null (the state's error says why) when a Batch names a
// texture the model lacks.
// The Scene takes over the state's texel blocks; nothing else of the state is kept or shared.
std::unique_ptr<Scene> buildFfxScene(FfmParseState& state);
// The state's textures into a Scene's texture array; their texel blocks move out of the state.
void takeFfxTextures(FfmParseState& state, Array<Texture>& textures);

// A Scene from the archive's members, or null when it fails; `error`, when given, then says why,
// with the offset in the archive. What it allocates is charged to `budget`, or without one to the
// parse state's own.
std::unique_ptr<Scene> loadFfxSceneFromMembers(const FfxMembers& members, ReadError* error = nullptr,
                                               DecodeBudget* budget = nullptr);
// The same from the whole archive buffer (its size is the search limit).
std::unique_ptr<Scene> loadFfxSceneFromImage(std::span<const uint8_t> image, ReadError* error = nullptr);
// A Scene from the bytes of an ".FFB" file, compressed or plain, as FfxHandler::load reads a file,
// within a budget of the format's limit.
std::unique_ptr<Scene> loadFfxSceneFromMemory(std::span<const uint8_t> file, ReadError* error = nullptr);
// A Scene from an ".FFB" file, as FfxHandler::load reads it; `error`, when given, then says why
// there is none. The load draws on `budget`, or on a budget of the format's limit.
std::unique_ptr<Scene> readFfxFile(const char* path, OpenError* error = nullptr,
                                   DecodeBudget* budget = nullptr);
