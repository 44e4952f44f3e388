#pragma once
// What both viewers' applications do alike: keep the command line as the bytes given, send the
// library's diagnostics to standard error, show frames under a window manager without warnings,
// and tell the user why a file gave no model.

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <string>
#include <vector>

#include "formats/read_error.h"

// The program's entry: keeps the command line, then runs the library's entry routine.
int enterViewerApp(int argc, char** argv);
// The command line as the bytes the user gave, whatever the locale: the library's own copy has
// been through a character conversion and back.
const std::vector<std::string>& rawCommandLine();

// Under test a modal box would wait for a click nobody makes (QUORVANE_NO_MODAL is set there):
// boxes then go to standard error.
bool modalBoxesAllowed();
// The library's log and failed assertions go to standard error, and the platform layer's message
// boxes become the library's modal boxes where those are allowed.
void setUpDiagnostics();

// Realises a frame before showing it, so that it is shown at once; where its place and size do not
// fit the work area of its screen, it is moved and shrunk into it first, and kept in it as
// keepInWorkArea does.
void showAtOnce(wxTopLevelWindow* window);
// Once shown, and each time its decorations change, a window whose frame, decorations and all,
// does not lie in the work area of its screen is moved, and shrunk where larger, into it.
void keepInWorkArea(wxTopLevelWindow* window);

// "Cannot open <path>: <why>", in words a user understands.
std::string openFailureText(const char* path, const OpenError& error);
// That text as one line on standard error, after the program's name, and in the frame's status
// bar field.
void reportOpenFailure(const char* program, wxFrame* frame, const char* path, const OpenError& error);

// The tool icons, decoded from the PNG data held in the program.
enum class ToolIcon { kTexture, kBones, kWireframe };
wxBitmap toolIcon(ToolIcon icon);
// The tool bar of both editions: six check tools with ids from firstId on (textures, blending,
// flat, bones, wireframe, then the texture viewer), each with its label, helps and icon.
void createViewTools(wxFrame* frame, int firstId);

// The 3D views' pixel format: RGBA, double-buffered, with a depth buffer asked for by name (the
// library's defaults can pick a visual without one, and then far faces show through near ones).
wxGLAttributes viewDisplayAttributes();
