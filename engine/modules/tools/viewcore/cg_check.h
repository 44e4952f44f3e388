#pragma once
// The one Cg context of the process and the check that follows every Cg call that compiles,
// loads, looks up, sets or binds. Both viewers use it.

#include "platform/cg.h"

// Null when cgCreateContext made none.
extern CGcontext gCgContext;

// Returns when Cg reports no error. Otherwise shows ": <step>: <error text>" in a box titled
// "Error", for a compile error the compiler's listing in a second box, and ends the process with
// exit code 1 without cleaning anything up.
void checkCgError(const char* step);
