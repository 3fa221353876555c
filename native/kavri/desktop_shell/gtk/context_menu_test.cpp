/*
 * Checks which stock actions the main view's menu keeps, and what trimming leaves of whole menus.
 * The second test writes each menu as a list of actions: menu_of builds a real WebKit menu from
 * it, trim_context_menu changes that in place, and actions_of reads it back for comparison. No
 * view or window is created.
 */
#include "kavri/desktop_shell/gtk/context_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavri::desktop_shell {
namespace {

constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// The menu's items as their stock actions, a separator as NO_ACTION.
std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuAction> actions;
  // The list belongs to the menu, so it is walked and not freed.
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
    actions.push_back(webkit_context_menu_item_is_separator(item) ? kSeparator : webkit_context_menu_item_get_stock_action(item));
  }
  return actions;
}

// The caller owns the returned menu and must unref it; the items start floating and the menu takes
// them over.
WebKitContextMenu* menu_of(const std::vector<WebKitContextMenuAction>& actions) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (const auto action : actions)
    webkit_context_menu_append(menu, action == kSeparator ? webkit_context_menu_item_new_separator()
                                                          : webkit_context_menu_item_new_from_stock_action(action));
  return menu;
}

TEST(MainViewContextMenu, KeepsWhatHelpsWithTextAndDropsWhatABrowserOffers) {
  for (const auto action : {WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                            WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
                            WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI})
    EXPECT_TRUE(keeps_context_menu_action(action)) << action;
  // CUSTOM is among these: an item with no stock meaning is dropped too.
  for (const auto action : {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
                            WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
                            WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                            WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_CUSTOM})
    EXPECT_FALSE(keeps_context_menu_action(action)) << action;
}

TEST(MainViewContextMenu, TrimmingLeavesNoStraySeparatorAndNoMenuWhenNothingIsLeft) {
  using Actions = std::vector<WebKitContextMenuAction>;
  const auto back = WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, forward = WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
             reload = WEBKIT_CONTEXT_MENU_ACTION_RELOAD, inspect = WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
             copy = WEBKIT_CONTEXT_MENU_ACTION_COPY, cut = WEBKIT_CONTEXT_MENU_ACTION_CUT, paste = WEBKIT_CONTEXT_MENU_ACTION_PASTE,
             guess = WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS;
  // `empty` is the expected return value, true only where `after` has no items. In the text field
  // case, dropping back and inspect leaves guess, separator, cut, copy, paste, separator,
  // separator; the last two then trail and go, so five of nine entries remain.
  const struct {
    std::string name;
    Actions before, after;
    bool empty;
  } cases[] = {
      {"a spot the interface does not handle", {back, forward, reload, kSeparator, inspect}, {}, true},
      {"a selection", {copy, kSeparator, inspect}, {copy}, false},
      {"a text field", {guess, kSeparator, cut, copy, paste, kSeparator, back, kSeparator, inspect}, {guess, kSeparator, cut, copy, paste}, false},
      {"kept groups around a dropped one", {copy, kSeparator, reload, kSeparator, paste}, {copy, kSeparator, paste}, false},
      {"a leading separator", {kSeparator, back, kSeparator, copy}, {copy}, false},
  };
  for (const auto& c : cases) {
    WebKitContextMenu* menu = menu_of(c.before);
    // Trimming must come before the items are read back, and a failed EXPECT still lets the loop
    // reach the unref below.
    EXPECT_EQ(trim_context_menu(menu), c.empty) << c.name;
    EXPECT_EQ(actions_of(menu), c.after) << c.name;
    g_object_unref(menu);
  }
}

}  // namespace
}  // namespace kavri::desktop_shell
