#pragma once
// What a program holds through the global allocation functions, which linking this library replaces
// with ones that count every block at its usable size. A program that links it counts every
// allocation it makes, so each test or benchmark that uses it is a program of its own.

#include <cstddef>

// The bytes held now.
size_t heldBytes();
// The most held since the last resetHeldPeak().
size_t heldPeak();
// Starts a new peak from what is held now.
void resetHeldPeak();
