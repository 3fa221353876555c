/*
 * Colours a window through one of two style providers, which are built on the first call and then
 * shared by every window.
 */
#include "kavri/desktop_shell/gtk/window_background.hpp"

namespace kavri::desktop_shell {

void set_window_background(GtkWidget* window, bool dark) {
  static GtkCssProvider* providers[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    if (providers[i]) continue;
    providers[i] = gtk_css_provider_new();
    gtk_css_provider_load_from_data(providers[i], i == 1 ? "window { background-color: #000000; }"
                                                         : "window { background-color: #ffffff; }", -1, nullptr);
  }
  GtkStyleContext* style = gtk_widget_get_style_context(window);
  // The opposite colour goes first, since both are added at the same priority: turning dark drops
  // the white providers[0], then adds the black providers[1].
  gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(providers[dark ? 0 : 1]));
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(providers[dark ? 1 : 0]), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace kavri::desktop_shell
