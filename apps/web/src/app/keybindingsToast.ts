// Decides what a configuration event means for the keybindings toast: a reload reported at most once per 2 s,
// an invalid file every time.
import type { ServerConfigStreamEvent } from "@kavri/contracts";

export type KeybindingsToastDecision = { readonly _tag: "Success" } | { readonly _tag: "InvalidConfiguration"; readonly message: string };

const SUCCESS_QUIET_MS = 2_000;

export function createKeybindingsUpdateToastController(options: { readonly now?: () => number } = {}) {
  const now = options.now ?? (() => Date.now());
  let lastSuccessAt: number | undefined;
  return {
    handle: (event: ServerConfigStreamEvent | null | undefined): KeybindingsToastDecision | null => {
      if (!event || event.type !== "keybindingsUpdated") return null;
      const issue = event.payload.issues.find((candidate) => candidate.kind.startsWith("keybindings."));
      if (issue) return { _tag: "InvalidConfiguration", message: issue.message };
      const at = now();
      if (lastSuccessAt !== undefined && at - lastSuccessAt < SUCCESS_QUIET_MS) return null;
      lastSuccessAt = at;
      return { _tag: "Success" };
    },
  };
}

/** Where a welcome sends the page: its bootstrap thread, once, and only from the start page. */
export function welcomeNavigationTarget(
  welcome: { readonly environmentId: string; readonly bootstrapThreadId?: string | undefined },
  pathname: string,
  opened: ReadonlySet<string>,
): string | null {
  if (!welcome.bootstrapThreadId || pathname !== "/") return null;
  const key = `${welcome.environmentId}:${welcome.bootstrapThreadId}`;
  return opened.has(key) ? null : key;
}
