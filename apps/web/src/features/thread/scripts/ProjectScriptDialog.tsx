// The Add/Edit Action dialog: name and icon, a recorded keybinding, the command, an optional preview URL, the setup
// flag and automatic preview; with its delete confirmation. It validates the draft, hands the payload up and shows
// the answer; it writes nothing itself.
import { createSignal, For, Show } from "solid-js";
import { Button } from "../../../ui/controls/button.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { Label } from "../../../ui/controls/label.tsx";
import { Switch } from "../../../ui/controls/switch.tsx";
import { Textarea } from "../../../ui/controls/textarea.tsx";
import {
  AlertDialog,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogPopup,
  Dialog,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogPanel,
  DialogPopup,
  DialogTitle,
} from "../../../ui/popups/dialog.tsx";
import {
  buildProjectScriptPayload,
  keybindingTextFromEvent,
  SCRIPT_ICONS,
  type NewProjectScriptInput,
  type ProjectScriptDraft,
} from "./projectScriptsControl.logic.ts";
import { ScriptIcon } from "./ScriptIcon.tsx";

export interface ProjectScriptDialogProps {
  readonly open: boolean;
  readonly editingScriptId: string | null;
  readonly existingScriptIds: ReadonlyArray<string>;
  readonly draft: ProjectScriptDraft;
  readonly onDraftChange: (draft: ProjectScriptDraft) => void;
  readonly message: string | null;
  readonly onMessage: (message: string | null) => void;
  /** Answers the failure text to show, or null when the dialog may close. */
  readonly onSubmit: (payload: NewProjectScriptInput) => Promise<{ readonly close: boolean; readonly message: string | null }>;
  readonly onDelete: () => void;
  readonly onClose: () => void;
  readonly onClosed: () => void;
}

export function ProjectScriptDialog(props: ProjectScriptDialogProps) {
  const [iconsOpen, setIconsOpen] = createSignal(false);
  const [confirmDelete, setConfirmDelete] = createSignal(false);
  const platform = typeof navigator === "undefined" ? "" : navigator.platform;
  const set = (patch: Partial<ProjectScriptDraft>) => props.onDraftChange({ ...props.draft, ...patch });
  const close = () => {
    setIconsOpen(false);
    props.onClose();
  };

  const submit = async (event: SubmitEvent) => {
    event.preventDefault();
    const built = buildProjectScriptPayload({ draft: props.draft, editingScriptId: props.editingScriptId, existingScriptIds: props.existingScriptIds });
    if (built.kind === "invalid") return props.onMessage(built.message);
    props.onMessage(null);
    const answer = await props.onSubmit(built.payload);
    if (answer.close) close();
    else props.onMessage(answer.message);
  };

  const recordKey = (event: KeyboardEvent) => {
    if (event.key === "Tab") return;
    event.preventDefault();
    if (event.key === "Backspace" || event.key === "Delete") return set({ keybinding: "" });
    const text = keybindingTextFromEvent(event, platform);
    if (text !== null) set({ keybinding: text });
  };

  const previewBlank = () => props.draft.previewUrl.trim() === "";

  return (
    <>
      <Dialog
        open={props.open}
        onOpenChange={(open) => !open && close()}
        onOpenChangeComplete={(open) => {
          if (!open) props.onClosed();
        }}
      >
        <DialogPopup class="max-w-lg" data-testid="project-script-dialog" initialFocus={() => document.getElementById("project-script-name")}>
          <form class="contents" onSubmit={(event) => void submit(event)}>
            <DialogHeader>
              <DialogTitle>{props.editingScriptId === null ? "Add Action" : "Edit Action"}</DialogTitle>
              <DialogDescription>Actions are project-scoped commands you can run from the top bar or keybindings.</DialogDescription>
            </DialogHeader>
            <DialogPanel class="flex flex-col gap-4">
              <div class="flex flex-col gap-1.5">
                <Label for="project-script-name">Name</Label>
                <div class="flex items-center gap-2">
                  <div class="relative">
                    <Button type="button" variant="outline" size="icon" aria-label="Choose icon" aria-expanded={iconsOpen()} onClick={() => setIconsOpen(!iconsOpen())}>
                      <ScriptIcon icon={props.draft.icon} class="size-4" />
                    </Button>
                    <Show when={iconsOpen()}>
                      <div class="absolute top-full left-0 z-10 mt-1 grid w-60 grid-cols-3 gap-1 rounded-lg border bg-popover p-1 shadow-lg" role="listbox" aria-label="Icons">
                        <For each={SCRIPT_ICONS}>
                          {(item) => (
                            <button
                              type="button"
                              role="option"
                              aria-selected={props.draft.icon === item.id}
                              class="flex items-center gap-1.5 rounded-md px-2 py-1.5 text-sm hover:bg-accent aria-selected:bg-accent"
                              onClick={() => {
                                set({ icon: item.id });
                                setIconsOpen(false);
                              }}
                            >
                              <ScriptIcon icon={item.id} class="size-4" />
                              {item.label}
                            </button>
                          )}
                        </For>
                      </div>
                    </Show>
                  </div>
                  <Input id="project-script-name" class="flex-1" placeholder="Test" value={props.draft.name} onInput={(event) => set({ name: event.currentTarget.value })} />
                </div>
              </div>
              <div class="flex flex-col gap-1.5">
                <Label for="project-script-keybinding">Keybinding</Label>
                <Input id="project-script-keybinding" readOnly placeholder="Press shortcut" value={props.draft.keybinding} onKeyDown={recordKey} />
                <p class="text-xs text-muted-foreground">
                  Press a shortcut. Use <code class="rounded bg-muted px-1 font-mono">Backspace</code> to clear.
                </p>
              </div>
              <div class="flex flex-col gap-1.5">
                <Label for="project-script-command">Command</Label>
                <Textarea id="project-script-command" class="font-mono" placeholder="bun test" value={props.draft.command} onInput={(event) => set({ command: event.currentTarget.value })} />
              </div>
              <div class="flex flex-col gap-1.5">
                <Label for="project-script-preview">Preview URL (optional)</Label>
                <Input
                  id="project-script-preview"
                  placeholder="http://localhost:5173"
                  value={props.draft.previewUrl}
                  onInput={(event) => set({ previewUrl: event.currentTarget.value })}
                />
                <p class="text-xs text-muted-foreground">Open this URL in the in-app preview when this action runs.</p>
              </div>
              <label class="flex items-center justify-between gap-3 text-sm">
                Run automatically on worktree creation
                <Switch checked={props.draft.runOnWorktreeCreate} onCheckedChange={(checked) => set({ runOnWorktreeCreate: checked })} data-testid="project-script-setup" />
              </label>
              <label class="flex items-center justify-between gap-3 text-sm" classList={{ "opacity-50": previewBlank() }}>
                Open preview automatically when this action runs
                <Switch checked={props.draft.autoOpenPreview} disabled={previewBlank()} onCheckedChange={(checked) => set({ autoOpenPreview: checked })} />
              </label>
              <Show when={props.message}>
                {(message) => (
                  <p class="text-sm text-destructive" role="alert" data-testid="project-script-message">
                    {message()}
                  </p>
                )}
              </Show>
            </DialogPanel>
            <DialogFooter>
              <Show when={props.editingScriptId !== null}>
                <Button type="button" variant="destructive-outline" class="sm:me-auto" onClick={() => setConfirmDelete(true)}>
                  Delete
                </Button>
              </Show>
              <Button type="button" variant="ghost" onClick={close}>
                Cancel
              </Button>
              <Button type="submit">{props.editingScriptId === null ? "Save action" : "Save changes"}</Button>
            </DialogFooter>
          </form>
        </DialogPopup>
      </Dialog>
      <AlertDialog open={confirmDelete()} onOpenChange={(open) => !open && setConfirmDelete(false)}>
        <AlertDialogPopup>
          <AlertDialogHeader>
            <DialogTitle>{`Delete action "${props.draft.name}"?`}</DialogTitle>
            <DialogDescription>This action cannot be undone.</DialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <Button variant="ghost" onClick={() => setConfirmDelete(false)}>
              Cancel
            </Button>
            <Button
              variant="destructive"
              onClick={() => {
                setConfirmDelete(false);
                close();
                props.onDelete();
              }}
            >
              Delete action
            </Button>
          </AlertDialogFooter>
        </AlertDialogPopup>
      </AlertDialog>
    </>
  );
}
