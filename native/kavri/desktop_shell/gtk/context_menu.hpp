#pragma once
// The main web view's own context menu, as an application window offers it: what helps with text (copying, editing,
// spelling) stays; what a browser offers (Back, Forward, Stop, Reload, opening or saving in new windows, the inspector,
// which Ctrl+Shift+I opens) goes, since it would move or leave the interface's own pages.
#include <webkit2/webkit2.h>

namespace kavri::desktop_shell {

/** Whether the main view's menu keeps an item of this stock action. */
bool keeps_context_menu_action(WebKitContextMenuAction action);

/** Removes the items it does not keep and the separators that then lead, trail or follow one another; true when
 *  nothing is left, so that no menu shows. */
bool trim_context_menu(WebKitContextMenu* menu);

}  // namespace kavri::desktop_shell
