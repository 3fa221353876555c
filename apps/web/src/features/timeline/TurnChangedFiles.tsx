// The changed-files card under a reply: whether it starts open (the latest small turn does, unless the user chose
// otherwise for this thread and turn during this session), and its folders' all-open flag.
import { createSignal, Show, untrack, type JSX } from "solid-js";
import { ChangedFilesCard, shouldAutoExpandChangedFiles, type ChangedFile } from "../diff/index.ts";
import { useTimelineRow } from "./timelineRowContext.tsx";

// The user's open or closed choice per thread and turn, for the life of the window.
const chosenExpansion = new Map<string, boolean>();

export function TurnChangedFiles(props: { readonly turnId: string; readonly files: ReadonlyArray<ChangedFile> }): JSX.Element {
  const context = useTimelineRow();
  const key = () => `${context.routeThreadKey ?? ""}\u0000${props.turnId}`;
  const isLatest = () => context.latestTurnId === props.turnId;
  const auto = untrack(() => shouldAutoExpandChangedFiles(props.files, isLatest()));
  const [expanded, setExpanded] = createSignal(untrack(() => chosenExpansion.get(key())) ?? auto);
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
            chosenExpansion.set(key(), next);
            setExpanded(next);
          }}
          onToggleAllDirectories={() => setAllDirectories(!allDirectories())}
          onOpenTurnDiff={(turnId, filePath) => open()(turnId, filePath)}
        />
      )}
    </Show>
  );
}
