/*
 * Cuts a WebKit context menu down to editing, copying, spelling and text input entries, then
 * tidies the separators left behind. The walk only collects what has to go; removal follows in a
 * second step.
 */
#include "kavri/desktop_shell/gtk/context_menu.hpp"

#include <vector>

namespace kavri::desktop_shell {

bool keeps_context_menu_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
      return true;
    // Anything unlisted is dropped, including custom items and actions that a newer WebKitGTK
    // adds.
    default:
      return false;
  }
}

bool trim_context_menu(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> dropped;
  bool after_item = false;  // a separator is kept only after a kept item, and only once
  WebKitContextMenuItem* pending_separator = nullptr;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    if (webkit_context_menu_item_is_separator(item)) {
      // From Back, separator, Copy, separator, Reload, separator only Copy stays: the first
      // separator has no kept item before it, the second waits, the third is a duplicate.
      if (!after_item || pending_separator) dropped.push_back(item);
      else pending_separator = item;
      continue;
    }
    if (!keeps_context_menu_action(webkit_context_menu_item_get_stock_action(item))) {
      dropped.push_back(item);
      continue;
    }
    after_item = true;
    pending_separator = nullptr;
  }
  // Still waiting means that no kept item followed it.
  if (pending_separator) dropped.push_back(pending_separator);
  // Removing during the walk would free the list node being visited.
  for (WebKitContextMenuItem* item : dropped) webkit_context_menu_remove(menu, item);
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace kavri::desktop_shell
