#pragma once
// The small system calls that the viewers make: message boxes, the millisecond tick count, a
// sleep and the OpenGL entry-point lookup.

#include <cstdint>
#include <functional>

constexpr uint32_t MB_OK = 0;
constexpr int IDOK = 1;

// Shows a message box through the installed hook and returns the button pressed. Without a hook
// it writes "caption: text" to standard error and returns IDOK, so nothing ever waits for input.
int MessageBoxA(void* owner, const char* text, const char* caption, uint32_t type);

using MessageBoxHook = std::function<int(const char* text, const char* caption, uint32_t type)>;
// The application installs its modal box; an empty hook restores the standard-error default.
void installMessageBoxHook(MessageBoxHook hook);

// Milliseconds on a steady clock, wrapping at 2^32.
uint32_t GetTickCount();
void Sleep(uint32_t milliseconds);

using GlProc = void (*)();
// Looks up an OpenGL entry point by name for the context that is current; null when unknown.
GlProc wglGetProcAddress(const char* name);

using GlProcLookup = std::function<GlProc(const char* name)>;
// The default lookup asks GLX when a GLX context is current and EGL otherwise; an empty lookup
// restores it.
void installGlProcLookup(GlProcLookup lookup);
