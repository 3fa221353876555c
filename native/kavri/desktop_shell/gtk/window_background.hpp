// A top-level window's own background colour, which shows wherever its web view has not painted yet.
#pragma once

#include <gtk/gtk.h>

namespace kavri::desktop_shell {

// Opaque black when `dark`, else opaque white, in place of the theme's. Main thread.
void set_window_background(GtkWidget* window, bool dark);

}  // namespace kavri::desktop_shell
