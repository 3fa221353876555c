// The changed-files card under a reply: whether it starts open (the latest small turn does, unless the user chose
// otherwise for this thread and turn, a choice kept in the interface state across reloads), and its folders'
// all-open flag.
import { createSignal, Show, untrack, type JSX } from "solid-js";
import { uiStateStore } from "../../state/uiStateStore.ts";
import { ChangedFilesCard, shouldAutoExpandChangedFiles, type ChangedFile } from "../diff/index.ts";
import { useTimelineRow } from "./timelineRowContext.tsx";

export function TurnChangedFiles(props: { readonly turnId: string; readonly files: ReadonlyArray<ChangedFile> }): JSX.Element {
  const context = useTimelineRow();
  const store = uiStateStore();
  const isLatest = () => context.latestTurnId === props.turnId;
  const auto = untrack(() => shouldAutoExpandChangedFiles(props.files, isLatest()));
  const chosen = untrack(() => (context.routeThreadKey ? store.state().threadChangedFilesExpandedById[context.routeThreadKey]?.[props.turnId] : undefined));
  const [expanded, setExpanded] = createSignal(chosen ?? auto);
  const [allDirectories, setAllDirectories] = createSignal(auto);
  return (
    <Show when={props.files.length > 0 && context.onOpenTurnDiff}>
      {(open) => (
        <ChangedFilesCard
          turnId={props.turnId}
          files={props.files}
          expanded={expanded()}
          showCompactPreview={isLatest()}
          allDirectoriesExpanded={allDirectories()}
          onExpandedChange={(next) => {
            if (context.routeThreadKey) store.setThreadChangedFilesExpanded(context.routeThreadKey, props.turnId, next);
            setExpanded(next);
          }}
          onToggleAllDirectories={() => setAllDirectories(!allDirectories())}
          onOpenTurnDiff={(turnId, filePath) => open()(turnId, filePath)}
        />
      )}
    </Show>
  );
}
