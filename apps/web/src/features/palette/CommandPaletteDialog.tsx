// The overlay's modal frame: it reports itself open a frame after it mounts so the popup plays its entry transition,
// carries the marks other code reads at event time, and shows the surface of the current mode. Escape in a surface
// other than the palette returns to the palette instead of closing.
import { createSignal, onCleanup, onMount, Show } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { CommandDialog, CommandDialogPopup } from "../../ui/popups/command.tsx";
import type { ModalChangeDetails } from "../../ui/popups/dialog.tsx";
import { CommandPalette, type CommandPaletteProps } from "./CommandPalette.tsx";
import { CommandPaletteContent, type ActiveProjectTarget } from "./CommandPaletteChrome.tsx";
import { ProjectContentSearch } from "./ProjectContentSearch.tsx";
import { ProjectFilePicker } from "./ProjectFilePicker.tsx";
import { commandPaletteAccessibleLabel, type SearchOverlayMode } from "../../state/commandPaletteState.logic.ts";

export type { ActiveProjectTarget };

export interface CommandPaletteDialogProps extends CommandPaletteProps {
  readonly open: boolean;
  readonly mode: SearchOverlayMode;
  readonly focusComposer: () => void;
}

const INPUT_SELECTOR = '[data-command-palette] [data-slot="autocomplete-input"]';

export function CommandPaletteDialog(props: CommandPaletteDialogProps) {
  // Open one frame after mounting, so the popup sees closed → open and animates in.
  const [shown, setShown] = createSignal(false);
  onMount(() => {
    const frame = requestAnimationFrame(() => setShown(true));
    onCleanup(() => cancelAnimationFrame(frame));
  });
  // Closing unmounts the dialog at once; focus then goes to the composer, not back to what had it before.
  onCleanup(() => requestAnimationFrame(() => props.focusComposer()));
  const onOpenChange = (open: boolean, details: ModalChangeDetails) => {
    if (open) return;
    if (details.reason === "escape-key" && props.mode !== "command") props.openOverlayMode("command");
    else props.setOpen(false);
  };
  return (
    <CommandDialog open={props.open && shown()} onOpenChange={onOpenChange}>
      <CommandDialogPopup
        data-command-palette="true"
        data-palette-mode={props.mode}
        aria-label={commandPaletteAccessibleLabel(props.mode)}
        class={cn(props.mode === "content" && "h-105")}
        initialFocus={() => document.querySelector<HTMLElement>(INPUT_SELECTOR) ?? true}
        finalFocus={false}
        onBackdropPointerDown={() => props.setOpen(false)}
      >
        <Show
          when={props.mode === "command"}
          fallback={
            props.mode === "content" ? (
              <ProjectContentSearch target={props.activeProjectTarget} setOpen={props.setOpen} />
            ) : props.mode === "files" ? (
              <ProjectFilePicker target={props.activeProjectTarget} setOpen={props.setOpen} />
            ) : (
              <UnavailableSurface mode={props.mode} hasTarget={props.activeProjectTarget !== null} />
            )
          }
        >
          <CommandPalette
            openIntent={props.openIntent}
            setOpen={props.setOpen}
            openOverlayMode={props.openOverlayMode}
            clearOpenIntent={props.clearOpenIntent}
            newThread={props.newThread}
            activeProjectTarget={props.activeProjectTarget}
            navigateToThread={props.navigateToThread}
            navigateToSettings={props.navigateToSettings}
          />
        </Show>
      </CommandDialogPopup>
    </CommandDialog>
  );
}

/** The file picker and content search surfaces are not part of this build: the shared chrome with a note. */
function UnavailableSurface(props: { readonly mode: SearchOverlayMode; readonly hasTarget: boolean }) {
  const files = () => props.mode === "files";
  return (
    <CommandPaletteContent
      value=""
      inputProps={{ placeholder: files() ? "Search files…" : "Search project contents…", disabled: true }}
      footerActionLabel="Open file"
      escapeLabel="Back"
    >
      <div class="px-4 py-8 text-center text-muted-foreground text-sm" data-testid="command-palette-empty">
        {props.hasTarget
          ? files()
            ? "The file picker is not available yet."
            : "Project content search is not available yet."
          : files()
            ? "Open a project to pick its files."
            : "Open a project to search its files."}
      </div>
    </CommandPaletteContent>
  );
}

