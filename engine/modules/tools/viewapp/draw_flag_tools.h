#pragma once
// How both editions' draw-flag tools act on the model on show: each edition keeps its own table of
// tool ids and flags; a click sets the tool's flag when the tool is now checked and clears it when
// it is not.

#include <cstddef>
#include <cstdint>

// The flag of the row whose `toolId` is `id`, or 0 when no row has it.
template <typename Row, size_t N>
constexpr int32_t flagOfTool(const Row (&rows)[N], int id) {
  for (const Row& row : rows)
    if (row.toolId == id) return row.flag;
  return 0;
}

constexpr int32_t withFlag(int32_t flags, int32_t flag, bool on) {
  return on ? flags | flag : flags & ~flag;
}
