// Whether "back" stays inside the app. `history.length` also counts the pages the tab showed before the app (a new-tab
// page, another site, the page a bookmark was opened over), so going back on it alone can leave the app. The
// Navigation API lists only this origin's entries, which answers the question exactly where the engine offers it.
interface NavigationLike {
  readonly canGoBack: boolean;
}

export function canGoBackInApp(target: { readonly history: { readonly length: number }; readonly navigation?: NavigationLike } | undefined = globalThis.window): boolean {
  if (!target) return false;
  if (target.navigation && typeof target.navigation.canGoBack === "boolean") return target.navigation.canGoBack;
  return target.history.length > 1;
}
