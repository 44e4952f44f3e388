#include "viewapp/work_area.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "viewapp/screen_fit.h"

namespace {
// Where a mapped window is, read from the X server itself: GTK's own figures for a window lag
// behind while its manager frames it. Its rectangle on the screen, and the decorations around it:
// those the manager names, else the ancestor it was framed in.
bool measureFramed(GdkWindow* own, ScreenRect* client, FrameExtents* extents) {
  if (!GDK_IS_X11_WINDOW(own)) return false;
  GdkDisplay* gdk = gdk_window_get_display(own);
  Display* x = GDK_DISPLAY_XDISPLAY(gdk);
  const Window window = GDK_WINDOW_XID(own), root = DefaultRootWindow(x);
  gdk_x11_display_error_trap_push(gdk);
  Window unused;
  int ux, uy;
  unsigned width = 0, height = 0, border, depth;
  bool known = XGetGeometry(x, window, &unused, &ux, &uy, &width, &height, &border, &depth) &&
               XTranslateCoordinates(x, window, root, 0, 0, &client->x, &client->y, &unused);
  client->width = static_cast<int>(width);
  client->height = static_cast<int>(height);
  *extents = {};
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  const Atom frameExtents = gdk_x11_get_xatom_by_name_for_display(gdk, "_NET_FRAME_EXTENTS");
  if (known &&
      XGetWindowProperty(x, window, frameExtents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data && type == XA_CARDINAL && format == 32 && count == 4) {
    const long* sides = reinterpret_cast<const long*>(data);
    *extents = {static_cast<int>(sides[0]), static_cast<int>(sides[1]), static_cast<int>(sides[2]),
                static_cast<int>(sides[3])};
  } else if (known) {
    // The ancestor just below the root is the manager's frame (the window itself without one).
    Window at = window, parent = None, *children = nullptr;
    unsigned childCount;
    while (XQueryTree(x, at, &unused, &parent, &children, &childCount) && parent != root && parent != None) {
      if (children) XFree(children);
      children = nullptr;
      at = parent;
    }
    if (children) XFree(children);
    int fx, fy;
    unsigned fw, fh;
    if (at != window && XGetGeometry(x, at, &unused, &fx, &fy, &fw, &fh, &border, &depth))
      *extents = {client->x - fx, fx + static_cast<int>(fw + 2 * border) - client->x - client->width,
                  client->y - fy, fy + static_cast<int>(fh + 2 * border) - client->y - client->height};
  }
  if (data) XFree(data);
  return !gdk_x11_display_error_trap_pop(gdk) && known;
}

ScreenRect workAreaAt(GdkWindow* own) {
  GdkRectangle area = {};
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(own), own))
    gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

constexpr const char* kWatchKey = "quorvane-work-area";

// A window kept in the work area: its fit, and the request waiting to be made, made outside the
// event that asked for it (a size asked for from inside a configure event is overridden by it).
struct WorkAreaWatch {
  GtkWindow* window = nullptr;
  FramedFit fit;
  FrameRequest request{};
  guint pending = 0;
};

gboolean makeRequest(gpointer data) {
  auto* watch = static_cast<WorkAreaWatch*>(data);
  watch->pending = 0;
  gtk_window_move(watch->window, watch->request.x, watch->request.y);
  gtk_window_resize(watch->window, std::max(1, watch->request.width), std::max(1, watch->request.height));
  return G_SOURCE_REMOVE;
}

void checkPlace(WorkAreaWatch* watch) {
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(watch->window));
  ScreenRect client;
  FrameExtents extents;
  if (!own || !gdk_window_is_visible(own) || !measureFramed(own, &client, &extents)) return;
  if (std::optional<FrameRequest> request = watch->fit.update(client, extents, workAreaAt(own))) {
    watch->request = *request;
    if (!watch->pending) watch->pending = g_idle_add(makeRequest, watch);
  } else if (watch->fit.settled() && watch->pending) {
    g_source_remove(std::exchange(watch->pending, 0));
  }
}

gboolean onConfigure(GtkWidget*, GdkEvent*, gpointer data) {
  checkPlace(static_cast<WorkAreaWatch*>(data));
  return FALSE;
}
// A manager may change the decorations without moving the window (a taller bottom border).
gboolean onProperty(GtkWidget*, GdkEventProperty* event, gpointer data) {
  if (event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"))
    checkPlace(static_cast<WorkAreaWatch*>(data));
  return FALSE;
}
void dropWatch(gpointer data) {
  auto* watch = static_cast<WorkAreaWatch*>(data);
  if (watch->pending) g_source_remove(watch->pending);
  delete watch;
}
// A destroyed window sends no more events: its watch goes with it.
void onDestroy(GtkWidget* widget, gpointer data) {
  g_signal_handlers_disconnect_by_data(widget, data);
  g_object_set_data(G_OBJECT(widget), kWatchKey, nullptr);
}
}  // namespace

void keepInWorkArea(GtkWindow* window) {
  if (g_object_get_data(G_OBJECT(window), kWatchKey)) return;
  auto* watch = new WorkAreaWatch;
  watch->window = window;
  g_object_set_data_full(G_OBJECT(window), kWatchKey, watch, dropWatch);
  gtk_widget_add_events(GTK_WIDGET(window), GDK_STRUCTURE_MASK | GDK_PROPERTY_CHANGE_MASK);
  g_signal_connect(window, "configure-event", G_CALLBACK(onConfigure), watch);
  g_signal_connect(window, "property-notify-event", G_CALLBACK(onProperty), watch);
  g_signal_connect(window, "destroy", G_CALLBACK(onDestroy), watch);
}
