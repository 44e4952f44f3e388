#pragma once
// Windows kept in the work area of their screen (the screen less the desktop's panels) while a
// window manager frames them.

#include <gtk/gtk.h>

// Once shown, and each time its decorations change, a window whose frame, decorations and all, does
// not lie in the work area is moved, and shrunk where larger, into it. Where the window goes
// after that, the user's moves included, is left alone.
void keepInWorkArea(GtkWindow* window);
