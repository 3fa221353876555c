// Settings, Keybindings: every rule of the interface's own environment (the desktop's primary, or in a browser the
// server it was paired with) with its conflicts, where the user records, edits, adds, resets and removes rules. Each
// change is one call to the server, which rewrites keybindings.json and pushes the new list back; the table shows
// what the server pushed. While no change can be saved, the controls that would make one say why.
import { isAtomCommandInterrupted, runAtomCommand, squashAtomCommandFailure, type AtomCommand } from "@kavri/client-runtime";
import type { KeybindingCommand } from "@kavri/contracts";
import { Exit } from "effect";
import FileJsonIcon from "lucide-solid/icons/file-braces";
import PlusIcon from "lucide-solid/icons/plus";
import SearchIcon from "lucide-solid/icons/search";
import { createMemo, createSignal, For, onCleanup, onMount, Show } from "solid-js";
import { createAtomValue, useAtomRegistry } from "../../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { toastManager } from "../../../ui/toast/toast.ts";
import { stackedThreadToast } from "../../../ui/toast/toast.logic.ts";
import { createSettingsEnvironment } from "../environmentAccess.ts";
import { settingsChangeBlockedReason } from "../environmentAccess.logic.ts";
import { searchableSetting, SettingsIconButton, SettingsSearchTargetProvider, SettingsSection, type SettingsSearchTarget } from "../layout/index.ts";
import {
  bindingsCountLabel,
  buildKeybindingCommandOptions,
  buildKeybindingRows,
  filterKeybindingRows,
  newKeybindingInput,
  normalizeUpsertInput,
  resetKeybindingInput,
  rowKeybindingTarget,
  rowUpsertInput,
  type KeybindingRow,
  type KeybindingUpsertInput,
} from "./KeybindingsSettings.logic.ts";
import { KEYBINDING_GRID, KeybindingRowView, NewKeybindingRow } from "./KeybindingRowView.tsx";

/** How opening a file in the preferred editor ended. */
export type OpenFileOutcome = { readonly kind: "success" } | { readonly kind: "interrupted" } | { readonly kind: "failure"; readonly message?: string | undefined };

export interface KeybindingsSettingsPanelProps {
  readonly searchTarget: SettingsSearchTarget;
  readonly environmentId: string | null;
  readonly openInPreferredEditor: (path: string) => Promise<OpenFileOutcome>;
}

type CallOutcome = { readonly kind: "ok" } | { readonly kind: "interrupted" } | { readonly kind: "failed"; readonly message: string | null };

const errorToast = (title: string, description: string) => toastManager.add(stackedThreadToast({ type: "error", title, description }));

const isTextEntry = (element: Element | null): boolean =>
  element instanceof HTMLTextAreaElement ||
  (element instanceof HTMLInputElement && !["checkbox", "radio", "button", "submit", "range"].includes(element.type)) ||
  (element instanceof HTMLElement && element.isContentEditable);

export function KeybindingsSettingsPanel(props: KeybindingsSettingsPanelProps) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const rules = createAtomValue(atoms.primaryServerKeybindingsAtom);
  const configPath = createAtomValue(atoms.primaryServerKeybindingsConfigPathAtom);
  const editors = createAtomValue(atoms.primaryServerAvailableEditorsAtom);
  const [search, setSearch] = createSignal("");
  const [searchOpen, setSearchOpen] = createSignal(false);
  const [savingCommand, setSavingCommand] = createSignal<KeybindingCommand | null>(null);
  const [adding, setAdding] = createSignal(false);
  const allRows = createMemo(() => buildKeybindingRows(rules(), ""));
  // a search filters the rows already built: their conflicts are worked out once per rule list, not per keystroke
  const rows = createMemo(() => filterKeybindingRows(allRows(), search()));
  const rowsById = createMemo(() => new Map(rows().map((row) => [row.id, row])));
  const commands = createMemo(() => buildKeybindingCommandOptions(rules()));
  // Why a change cannot be saved now: no environment, not connected, or a credential that may not change it.
  const environment = createSettingsEnvironment(() => props.environmentId);
  const blockedReason = () => settingsChangeBlockedReason(environment(), "keybindings");
  let searchField: HTMLInputElement | undefined;

  const call = async (command: unknown, input: unknown): Promise<CallOutcome> => {
    if (!command) return { kind: "failed", message: null };
    const result = await runAtomCommand(registry, command as AtomCommand<unknown, unknown, unknown>, { environmentId: props.environmentId, input }, { reportFailure: false });
    if (Exit.isSuccess(result)) return { kind: "ok" };
    if (isAtomCommandInterrupted(result)) return { kind: "interrupted" };
    const error = squashAtomCommandFailure(result.cause);
    return { kind: "failed", message: error instanceof Error && error.message.trim() !== "" ? error.message : null };
  };

  const save = async (input: KeybindingUpsertInput, onSuccess?: () => void) => {
    if (props.environmentId === null) return;
    setSavingCommand(() => input.command);
    const outcome = await call(atoms.serverEnvironment?.upsertKeybinding, normalizeUpsertInput(input));
    setSavingCommand(null);
    if (outcome.kind === "ok") onSuccess?.();
    else if (outcome.kind === "failed") errorToast("Unable to save keybinding", outcome.message ?? "The keybinding was not saved.");
  };

  const remove = async (row: KeybindingRow) => {
    if (props.environmentId === null) return;
    setSavingCommand(() => row.command);
    const outcome = await call(atoms.serverEnvironment?.removeKeybinding, rowKeybindingTarget(row));
    setSavingCommand(null);
    if (outcome.kind === "failed") errorToast("Unable to remove keybinding", outcome.message ?? "The keybinding was not removed.");
  };

  const openFile = async () => {
    const path = configPath();
    if (path === null) return;
    const outcome = await props.openInPreferredEditor(path);
    if (outcome.kind === "failure") errorToast("Unable to open keybindings file", outcome.message ?? "The keybindings file was not opened.");
  };

  const openSearch = () => {
    setSearchOpen(true);
    queueMicrotask(() => {
      searchField?.focus();
      searchField?.select();
    });
  };

  onMount(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key.toLowerCase() !== "f" || !(event.ctrlKey || event.metaKey) || event.altKey) return;
      const active = document.activeElement;
      if (isTextEntry(active) && active !== searchField) return;
      event.preventDefault();
      openSearch();
    };
    window.addEventListener("keydown", onKeyDown);
    onCleanup(() => window.removeEventListener("keydown", onKeyDown));
  });

  const entry = searchableSetting("keybindings");
  const headerAction = (
    <div class="flex items-center gap-1">
      <Show
        when={searchOpen()}
        fallback={
          <>
            <span class="px-1 text-xs text-muted-foreground" data-slot="keybindings-count">
              {bindingsCountLabel(rows().length + (adding() ? 1 : 0))}
            </span>
            <SettingsIconButton label="Search keybindings" onClick={openSearch}>
              <SearchIcon />
            </SettingsIconButton>
          </>
        }
      >
        <Input
          ref={(element: HTMLInputElement) => (searchField = element)}
          size="sm"
          class="w-56"
          type="search"
          value={search()}
          placeholder="Search keybindings"
          aria-label="Search keybindings"
          onInput={(event) => setSearch(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key !== "Escape") return;
            event.preventDefault();
            event.stopPropagation();
            setSearch("");
            setSearchOpen(false);
          }}
          onBlur={() => {
            if (search() === "") setSearchOpen(false);
          }}
        />
      </Show>
      <SettingsIconButton label="Add keybinding" disabled={blockedReason() !== null} disabledReason={blockedReason()} onClick={() => setAdding(true)}>
        <PlusIcon />
      </SettingsIconButton>
      <SettingsIconButton
        label="Open keybindings.json"
        disabled={configPath() === null || editors().length === 0}
        disabledReason={configPath() === null ? blockedReason() : `No editor on ${environment().label} can open keybindings.json.`}
        onClick={() => void openFile()}
      >
        <FileJsonIcon />
      </SettingsIconButton>
    </div>
  );

  return (
    <SettingsSearchTargetProvider target={props.searchTarget}>
      <SettingsSection id={entry.id} title={entry.title} headerAction={headerAction}>
        <div class="overflow-x-auto" data-slot="keybindings-table">
          <div class="min-w-[680px]" role="table" aria-label="Keybindings">
            <div class={`${KEYBINDING_GRID} px-4 py-2 text-xs font-medium text-muted-foreground`} role="row">
              <span role="columnheader">Command</span>
              <span role="columnheader">Keybinding</span>
              <span role="columnheader">When</span>
              <span role="columnheader" class="text-right">
                Status
              </span>
            </div>
            <Show when={adding()}>
              <NewKeybindingRow
                rows={allRows()}
                commands={commands()}
                anySaving={savingCommand() !== null}
                blockedReason={blockedReason()}
                onSave={(command, draft) => void save(newKeybindingInput(command, draft.key, draft.when), () => setAdding(false))}
                onCancel={() => setAdding(false)}
              />
            </Show>
            <Show when={rows().length > 0 || adding()} fallback={<p class="px-4 py-6 text-center text-sm text-muted-foreground">No keybindings match your search.</p>}>
              <For each={rows().map((row) => row.id)}>
                {(id) => {
                  const row = createMemo(() => rowsById().get(id));
                  return (
                    <Show when={row()}>
                      {(current) => (
                        <KeybindingRowView
                          row={current()}
                          rows={allRows()}
                          savingCommand={savingCommand()}
                          blockedReason={blockedReason()}
                          onSave={(target, draft) => void save(rowUpsertInput(target, draft))}
                          onReset={(target) => {
                            const input = resetKeybindingInput(target);
                            if (input) void save(input);
                          }}
                          onRemove={(target) => void remove(target)}
                        />
                      )}
                    </Show>
                  );
                }}
              </For>
            </Show>
          </div>
        </div>
      </SettingsSection>
    </SettingsSearchTargetProvider>
  );
}
