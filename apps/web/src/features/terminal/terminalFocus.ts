// Which terminal holds the keyboard focus: the drawer's or the right panel's (their roots carry the owner attribute).

export type TerminalFocusOwner = "drawer" | "right-panel";

export const getTerminalFocusOwner = (doc: Document | undefined = typeof document === "undefined" ? undefined : document): TerminalFocusOwner | null => {
  const focused = doc?.activeElement;
  if (!focused || !focused.isConnected) return null;
  const owner = focused.closest("[data-terminal-owner]")?.getAttribute("data-terminal-owner");
  return owner === "drawer" || owner === "right-panel" ? owner : null;
};

export const isTerminalFocused = (doc?: Document): boolean => getTerminalFocusOwner(doc) !== null;
