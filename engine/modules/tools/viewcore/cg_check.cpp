/*
 * Defines the process's Cg context and the check that reports the last Cg error in message boxes
 * and then ends the process.
 */
#include "viewcore/cg_check.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/system.h"

CGcontext gCgContext = nullptr;

void checkCgError(const char* step) {
  CGerror error = CG_NO_ERROR;
  const char* text = cgGetLastErrorString(&error);
  if (error == CG_NO_ERROR) return;

  const char* format = ": %s: %s\n";
  // Measures the message before formatting so that the buffer fits it; a negative length leaves
  // room for the terminator alone.
  int length = std::snprintf(nullptr, 0, format, step, text);
  std::vector<char> message(static_cast<size_t>(length > 0 ? length : 0) + 1);
  std::snprintf(message.data(), message.size(), format, step, text);
  MessageBoxA(nullptr, message.data(), "Error", MB_OK);
  if (error == CG_COMPILER_ERROR) MessageBoxA(nullptr, cgGetLastListing(gCgContext), "Error", MB_OK);

  // Nothing is torn down: the device and the programs may be half made.
  std::fflush(nullptr);
  std::_Exit(1);
}
