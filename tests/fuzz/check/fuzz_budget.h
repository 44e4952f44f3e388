#pragma once
// The budget each fuzz target loads within: far less than the programs' caps, as what a target looks
// for is a reader's fault and not the cap, and an input that passes it is refused as one that
// passes a cap is, before its blocks are made. The inputs are a few KB; a small file had this much
// under the load's old floor.

#include <cstddef>

#include "formats/byte_reader.h"

constexpr size_t kFuzzDecodeLimit = size_t{16} << 20;
