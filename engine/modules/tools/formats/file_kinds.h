#pragma once
// What a path is to a reader, from its name alone: the rules of the Final Fantasy X and Kingdom
// Hearts handlers, which both viewers' handlers follow.

#include <cstdint>

enum FileKind : int32_t { kNotThisFormat = 0, kModelFile = 1, kAnimationFile = 2 };

// The extension of a path: from its last "." (anywhere, directories included) to the end; empty
// when there is none.
const char* pathExtension(const char* path);
// Compares the extension case-insensitively.
bool extensionIs(const char* path, const char* extension);

// ".FFB" archives, always models.
bool ffxAccepts(const char* path);
int32_t ffxFileKind(const char* path);
// ".MDLS" models and their ".MSET" motions.
bool kh1Accepts(const char* path);
int32_t kh1FileKind(const char* path);
