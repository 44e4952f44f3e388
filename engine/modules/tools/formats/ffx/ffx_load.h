#pragma once
// The load of a Final Fantasy X / X-2 ".FFB" archive that both editions run: "model.ffm" parsed and
// built into the edition's Scene, then the four "%d.ffa" members read into its animation groups.
// Each edition passes its own steps: its palette reorder and grouping, its scene builder and its
// animation reader, and what a member that fails does to the file.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>

#include "formats/ffx/ffa_animation.h"
#include "formats/ffx/ffm_model.h"
#include "formats/ffx/ffx_archive.h"
#include "formats/file_io.h"
#include "formats/read_error.h"

// The groups of the "1.ffa" to "4.ffa" members, in that order, for an edition whose groups carry
// names.
inline constexpr const char* kFfxGroupNames[4] = {"Field animations", "Field battle animations",
                                                  "Water animations", "Water battle animations"};

// What an animation member whose header, or one of whose animations, fails a check does.
enum class FfxMemberFailure {
  kRefusesFile,  // the whole file gives no Scene
  kLeavesGap,    // the member gives an empty group, the animation a null entry
};

template <class SceneT, class AnimationT>
struct FfxLoadSteps {
  FfmClutReorder reorder;  // null: quorvane's byte order
  FfmGrouping grouping;
  std::unique_ptr<SceneT> (*buildScene)(FfmParseState& state);
  std::unique_ptr<AnimationT> (*readAnimation)(int32_t index, FfaContext& context);
  FfxMemberFailure memberFailure;
};

// A Scene from the archive's members, or null when it fails; `error`, when given, then says why,
// with the offset in the archive. A missing animation member gives an empty group. Everything the
// steps allocate is charged to `budget`, or without one to the parse state's own; a load it refuses
// gives no Scene, whatever a member's failure does to the file.
template <class SceneT, class AnimationT>
std::unique_ptr<SceneT> loadFfxMembersWith(const FfxMembers& members, ReadError* error,
                                           const FfxLoadSteps<SceneT, AnimationT>& steps,
                                           DecodeBudget* budget = nullptr) {
  const std::optional<TarMember>& model = members.model;
  if (!model) {
    refuse(error, "no model.ffm member", 0);
    return nullptr;
  }
  auto state = std::make_unique<FfmParseState>();
  if (budget) state->budget = budget;
  state->origin = model->start;
  auto refused = [&]() -> std::unique_ptr<SceneT> {
    refuse(error, state->error.reason ? state->error.reason : "malformed archive", state->error.offset);
    return nullptr;
  };
  if (!parseFfm(model->data.data(), static_cast<int32_t>(model->data.size()), state.get(), steps.reorder,
                steps.grouping))
    return refused();
  std::unique_ptr<SceneT> scene = steps.buildScene(*state);
  if (!scene) return refused();

  const bool strict = steps.memberFailure == FfxMemberFailure::kRefusesFile;
  scene->groups.reset(4);
  for (int32_t n = 1; n <= 4; ++n) {
    auto& group = scene->groups[static_cast<size_t>(n - 1)];
    if constexpr (requires { group.name; })
      std::snprintf(group.name, sizeof group.name, "%s", kFfxGroupNames[n - 1]);
    const std::optional<TarMember>& member = members.animations[n - 1];
    if (!member) continue;
    FfaContext context;
    context.origin = member->start;
    if (!readFfaHeader(member->data.data(), static_cast<int32_t>(member->data.size()), &context,
                       state.get())) {
      if (strict) return refused();
      continue;
    }
    if (!state->budget->take(static_cast<uint64_t>(context.animationCount), sizeof(group.animations[0]))) {
      refuse(&state->error, kOverBudget, member->start);
      return refused();
    }
    group.animations.reset(context.animationCount);
    for (int32_t i = 0; i < context.animationCount; ++i) {
      group.animations[static_cast<size_t>(i)] = steps.readAnimation(i, context);
      if (!group.animations[static_cast<size_t>(i)] && (strict || state->budget->refused())) return refused();
    }
  }
  return scene;
}

// The same from the bytes of an ".FFB" file, compressed or plain, within a budget of the format's
// limit.
template <class SceneT, class AnimationT>
std::unique_ptr<SceneT> loadFfxMemoryWith(std::span<const uint8_t> file, ReadError* error,
                                          const FfxLoadSteps<SceneT, AnimationT>& steps) {
  DecodeBudget budget(kFfxDecodeLimit);
  std::optional<FfxArchiveBuffer> archive =
      readFfxArchiveFromMemory(file, kFfxMaxArchiveBytes, error, &budget);
  if (!archive) return nullptr;
  return loadFfxMembersWith(findFfxMembers(*archive, &budget), error, steps, &budget);
}

// The same from a file; why it gave no Scene in `error` when given. The load draws on `budget`.
template <class SceneT, class AnimationT>
std::unique_ptr<SceneT> loadFfxFileWith(const char* path, OpenError* error,
                                        const FfxLoadSteps<SceneT, AnimationT>& steps, DecodeBudget& budget) {
  ReadError refused;
  std::optional<FfxArchiveBuffer> archive =
      readFfxArchive(path, kFfxMaxArchiveBytes, error, &refused, &budget);
  std::unique_ptr<SceneT> scene =
      archive ? loadFfxMembersWith(findFfxMembers(*archive, &budget), &refused, steps, &budget) : nullptr;
  if (!scene && (refused || budget.refused())) setLoadFailure(error, refused, budget);
  return scene;
}
