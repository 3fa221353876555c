// What the composer's command menu lists for the trigger at the caret: workspace paths from the debounced search, the
// slash commands or the skills of the selected provider, and which item is active. The highlight is the composer's:
// while the menu is closed it is cleared, while open it follows the active item under the current search key.
import { createEffect, createMemo, type Accessor } from "solid-js";
import {
  buildPathItems,
  buildSkillItems,
  buildSlashItems,
  composerSearchKey,
  resolveComposerMenuActiveItemId,
  type ComposerCommandItem,
} from "./composerCommandMenu.logic.ts";
import { createComposerPathSearch, type PathSearchFamily } from "./createComposerPathSearch.ts";
import type { ComposerTrigger } from "./editor/composerCursor.logic.ts";
import type { ProviderResolution } from "./composerProviderResolution.logic.ts";

export interface ComposerMenuHighlight {
  readonly id: string | null;
  readonly key: string | null;
}

export function createComposerMenuState(input: {
  readonly trigger: Accessor<ComposerTrigger | null>;
  readonly environmentId: Accessor<string>;
  readonly gitCwd: Accessor<string | null>;
  readonly selectedEntry: Accessor<ProviderResolution["selectedEntry"]>;
  readonly highlighted: Accessor<ComposerMenuHighlight>;
  readonly setHighlighted: (highlight: ComposerMenuHighlight) => void;
  readonly registry: Parameters<typeof createComposerPathSearch>[1]["registry"];
  readonly search: PathSearchFamily;
}) {
  const pathTarget = createMemo(() => {
    const current = input.trigger();
    const isPath = current?.kind === "path";
    return { environmentId: input.environmentId(), cwd: isPath ? input.gitCwd() : null, query: isPath ? current.query : null };
  });
  const pathSearch = createComposerPathSearch(pathTarget, { registry: input.registry, search: input.search });
  const menuItems = createMemo((): ReadonlyArray<ComposerCommandItem> => {
    const current = input.trigger();
    if (!current) return [];
    const entry = input.selectedEntry();
    if (current.kind === "path") return buildPathItems(pathSearch.entries());
    if (current.kind === "slash-command") return buildSlashItems(entry?.driver ?? null, entry?.slashCommands ?? [], current.query);
    return buildSkillItems(entry?.driver ?? null, entry?.skills ?? [], current.query);
  });
  const searchKey = createMemo(() => composerSearchKey(input.trigger()));
  const menuLoading = () => input.trigger()?.kind === "path" && (input.trigger()?.query.trim() ?? "") !== "" && pathSearch.isPending();
  const activeItemId = createMemo(() =>
    resolveComposerMenuActiveItemId({
      items: menuItems(),
      highlightedItemId: input.highlighted().id,
      currentSearchKey: searchKey(),
      highlightedSearchKey: input.highlighted().key,
    }),
  );
  createEffect(() => {
    if (input.trigger() === null) {
      input.setHighlighted({ id: null, key: null });
      return;
    }
    input.setHighlighted({ id: activeItemId(), key: searchKey() });
  });
  return { menuItems, searchKey, menuLoading, activeItemId };
}
