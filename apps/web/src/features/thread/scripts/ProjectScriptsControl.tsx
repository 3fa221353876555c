// The thread header's project actions: a Run button for the primary script and a menu that runs any script, opens
// the scripts' preview addresses, imports the scripts the repository shares in kavricode.json (added at once; the
// Add dialog opens prefilled only when adding fails, so the user can adjust and retry), and opens the Add/Edit
// Action dialog.
import ChevronDownIcon from "lucide-solid/icons/chevron-down";
import GlobeIcon from "lucide-solid/icons/globe";
import ImportIcon from "lucide-solid/icons/import";
import PlusIcon from "lucide-solid/icons/plus";
import SettingsIcon from "lucide-solid/icons/settings";
import type { KavriProjectFileScript, ProjectScript, ResolvedKeybindingRule } from "@kavri/contracts";
import { shortcutLabelForCommand } from "@kavri/shared/keybindings";
import { createMemo, createSignal, For, Show } from "solid-js";
import { Button } from "../../../ui/controls/button.tsx";
import { Group, GroupSeparator } from "../../../ui/controls/group.tsx";
import { Menu, MenuGroupLabel, MenuItem, MenuPopup, MenuSeparator, MenuShortcut, MenuTrigger } from "../../../ui/popups/menu.tsx";
import { ProjectScriptDialog } from "./ProjectScriptDialog.tsx";
import {
  choosePrimaryScript,
  draftFromScript,
  EMPTY_PROJECT_SCRIPT_DRAFT,
  importableFileScripts,
  importFileScript,
  projectScriptFailureMessage,
  scriptMenuLabel,
  type NewProjectScriptInput,
  type ProjectScriptActionResult,
  type ProjectScriptDraft,
} from "./projectScriptsControl.logic.ts";
import { commandForProjectScript, scriptPreviewHostLabel, scriptPreviewUrl, scriptsWithPreview } from "./projectScripts.logic.ts";
import { ScriptIcon } from "./ScriptIcon.tsx";

export interface ProjectScriptsControlProps {
  readonly scripts: ReadonlyArray<ProjectScript>;
  readonly fileScripts?: ReadonlyArray<KavriProjectFileScript> | undefined;
  readonly keybindings: ReadonlyArray<ResolvedKeybindingRule>;
  readonly preferredScriptId?: string | null | undefined;
  readonly wide?: boolean | undefined;
  readonly onRunScript: (script: ProjectScript) => void;
  readonly onAddScript: (input: NewProjectScriptInput) => Promise<ProjectScriptActionResult>;
  readonly onUpdateScript: (id: string, input: NewProjectScriptInput) => Promise<ProjectScriptActionResult>;
  readonly onDeleteScript: (id: string) => void;
  /** Whether preview addresses can open in the in-app browser. */
  readonly previewAvailable?: boolean | undefined;
  readonly onOpenScriptPreview?: ((script: ProjectScript) => void) | undefined;
}

const TRIGGER_CLASS = "inline-flex h-8 items-center sm:h-7 gap-1 border border-input px-1.5 text-sm hover:bg-accent";

export function ProjectScriptsControl(props: ProjectScriptsControlProps) {
  const [menuOpen, setMenuOpen] = createSignal(false);
  const [dialogOpen, setDialogOpen] = createSignal(false);
  const [editingId, setEditingId] = createSignal<string | null>(null);
  const [draft, setDraft] = createSignal<ProjectScriptDraft>(EMPTY_PROJECT_SCRIPT_DRAFT);
  const [message, setMessage] = createSignal<string | null>(null);
  const primary = createMemo(() => choosePrimaryScript(props.scripts, props.preferredScriptId));
  const importable = createMemo(() => importableFileScripts(props.fileScripts ?? [], props.scripts));
  const wide = () => props.wide ?? true;

  const openDialog = (id: string | null, next: ProjectScriptDraft, text: string | null = null) => {
    setMenuOpen(false);
    setEditingId(id);
    setDraft(next);
    setMessage(text);
    setDialogOpen(true);
  };
  const openAdd = () => openDialog(null, EMPTY_PROJECT_SCRIPT_DRAFT);
  const openEdit = (script: ProjectScript) => openDialog(script.id, draftFromScript(script, props.keybindings));
  const importScript = async (script: KavriProjectFileScript) => {
    setMenuOpen(false);
    const failed = await importFileScript(script, props.onAddScript);
    if (failed !== null) openDialog(null, failed.draft, failed.message);
  };
  const previewScripts = createMemo(() => (props.onOpenScriptPreview ? scriptsWithPreview(props.scripts, props.previewAvailable ?? false) : []));

  const submit = async (payload: NewProjectScriptInput) => {
    const id = editingId();
    const result = id === null ? await props.onAddScript(payload) : await props.onUpdateScript(id, payload);
    return { close: result.kind === "success", message: projectScriptFailureMessage(result, "Failed to save action.") };
  };

  const importItems = () => (
    <Show when={importable().length > 0}>
      <MenuGroupLabel>From kavricode.json</MenuGroupLabel>
      <For each={importable()}>
        {(script) => (
          <MenuItem onClick={() => void importScript(script)} data-testid="project-script-import">
            <ScriptIcon icon={script.icon} />
            <span class="flex-1 truncate">{script.name}</span>
            <ImportIcon class="size-3.5 opacity-70" aria-label="Import" />
          </MenuItem>
        )}
      </For>
    </Show>
  );
  const addItem = () => (
    <MenuItem onClick={openAdd} data-testid="project-script-add">
      <PlusIcon class="size-3.5" />
      Add action
    </MenuItem>
  );

  return (
    <>
      <Show
        when={primary()}
        fallback={
          <Show
            when={importable().length > 0}
            fallback={
              <Button variant="outline" size="sm" aria-label="Add action" title="Add action" onClick={openAdd} data-testid="project-scripts-add">
                <PlusIcon class="size-4" />
                <Show when={wide()}>
                  <span>Add action</span>
                </Show>
              </Button>
            }
          >
            <Menu open={menuOpen()} onOpenChange={setMenuOpen}>
              <MenuTrigger aria-label="Project actions" class={`${TRIGGER_CLASS} rounded-md`} data-testid="project-scripts-menu">
                <PlusIcon class="size-4" />
                <Show when={wide()}>
                  <span>Add action</span>
                </Show>
                <ChevronDownIcon class="size-4" />
              </MenuTrigger>
              <MenuPopup align="end" class="min-w-56">
                {importItems()}
                <MenuSeparator />
                {addItem()}
              </MenuPopup>
            </Menu>
          </Show>
        }
      >
        {(script) => (
          <Group aria-label="Project scripts" data-testid="project-scripts">
            <Button variant="outline" size="sm" aria-label={`Run ${script().name}`} title={`Run ${script().name}`} onClick={() => props.onRunScript(script())} data-testid="project-script-run">
              <ScriptIcon icon={script().icon} class="size-4" />
              <Show when={wide()}>
                <span class="max-w-40 truncate">{script().name}</span>
              </Show>
            </Button>
            <GroupSeparator />
            <Menu open={menuOpen()} onOpenChange={setMenuOpen}>
              <MenuTrigger aria-label="Script actions" class={`${TRIGGER_CLASS} rounded-e-md`} data-testid="project-scripts-menu">
                <ChevronDownIcon class="size-4" />
              </MenuTrigger>
              <MenuPopup align="end" class="min-w-56">
                <For each={props.scripts}>
                  {(item) => (
                    <MenuItem class="group/script" onClick={() => props.onRunScript(item)} data-script-id={item.id}>
                      <ScriptIcon icon={item.icon} />
                      <span class="flex-1 truncate">{scriptMenuLabel(item)}</span>
                      <span class="relative ms-2 flex min-w-6 items-center justify-end self-stretch">
                        <Show when={shortcutLabelForCommand(props.keybindings, commandForProjectScript(item.id))}>
                          {(label) => (
                            <MenuShortcut class="transition-opacity group-hover/script:opacity-0 group-data-highlighted/script:opacity-0">{label()}</MenuShortcut>
                          )}
                        </Show>
                        <button
                          type="button"
                          class="absolute inset-y-0 end-0 flex items-center rounded px-1 opacity-0 group-hover/script:opacity-100 group-data-highlighted/script:opacity-100 focus-visible:opacity-100 hover:bg-background/60"
                          aria-label={`Edit ${item.name}`}
                          onPointerDown={(event) => event.stopPropagation()}
                          onClick={(event) => {
                            event.stopPropagation();
                            openEdit(item);
                          }}
                        >
                          <SettingsIcon class="size-3.5" />
                        </button>
                      </span>
                    </MenuItem>
                  )}
                </For>
                <Show when={previewScripts().length > 0}>
                  <MenuSeparator />
                  <MenuGroupLabel>Preview</MenuGroupLabel>
                  <For each={previewScripts()}>
                    {(item) => (
                      <MenuItem
                        aria-label={`Open preview for ${item.name}`}
                        onClick={() => props.onOpenScriptPreview?.(item)}
                        data-testid="project-script-preview"
                        data-script-id={item.id}
                      >
                        <GlobeIcon class="size-3.5" />
                        <span class="flex-1 truncate">Open preview: {item.name}</span>
                        <span class="ms-2 max-w-32 truncate text-muted-foreground text-xs">{scriptPreviewHostLabel(scriptPreviewUrl(item) ?? "")}</span>
                      </MenuItem>
                    )}
                  </For>
                </Show>
                <Show when={importable().length > 0}>
                  <MenuSeparator />
                </Show>
                {importItems()}
                <MenuSeparator />
                {addItem()}
              </MenuPopup>
            </Menu>
          </Group>
        )}
      </Show>
      <ProjectScriptDialog
        open={dialogOpen()}
        editingScriptId={editingId()}
        existingScriptIds={props.scripts.map((script) => script.id)}
        draft={draft()}
        onDraftChange={setDraft}
        message={message()}
        onMessage={setMessage}
        onSubmit={submit}
        onDelete={() => {
          const id = editingId();
          if (id !== null) props.onDeleteScript(id);
        }}
        onClose={() => setDialogOpen(false)}
        onClosed={() => {
          setEditingId(null);
          setDraft(EMPTY_PROJECT_SCRIPT_DRAFT);
          setMessage(null);
        }}
      />
    </>
  );
}
