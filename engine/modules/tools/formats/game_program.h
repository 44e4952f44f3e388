#pragma once
// The Kingdom Hearts game executable that quorvane carries as one zlib stream. The build embeds a
// user's own copy when it is given one; otherwise the stream is empty and motions cannot run.

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/array.h"

constexpr size_t kGameProgramSize = 3782596;

std::span<const uint8_t> storedGameProgramStream();
// The inflated program; empty until a Kh1Handler is built with a stored stream (or a test installs one).
const Array<uint8_t>& gameProgram();
// Inflates the stored stream once, with zlib's one-call decompression. False when there is none
// or it does not inflate to exactly kGameProgramSize bytes.
bool inflateGameProgram();
void freeGameProgram();
// Lets tests stand in a program image of their own.
void installGameProgramImage(std::span<const uint8_t> image);
