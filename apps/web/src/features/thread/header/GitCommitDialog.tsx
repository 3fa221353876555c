// The commit dialog of the header's git control: which changed files go in (all unless some are excluded), an
// optional message (blank lets the server write one), and committing here or on a new branch.
import { createMemo, createSignal, For, Show } from "solid-js";
import type { VcsStatusResult } from "@kavri/contracts";
import { Button } from "../../../ui/controls/button.tsx";
import { Checkbox } from "../../../ui/controls/checkbox.tsx";
import { Textarea } from "../../../ui/controls/textarea.tsx";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../../ui/popups/dialog.tsx";
import { COMMIT_DIALOG_DESCRIPTION, COMMIT_DIALOG_TITLE } from "./gitActions.logic.ts";

export interface CommitRequest {
  readonly commitMessage: string;
  /** Only when some file is excluded: the paths that go in. */
  readonly filePaths?: ReadonlyArray<string>;
  readonly featureBranch: boolean;
}

export function createCommitDialogState() {
  const [open, setOpen] = createSignal(false);
  const [message, setMessage] = createSignal("");
  const [excluded, setExcluded] = createSignal<ReadonlySet<string>>(new Set());
  const [editing, setEditing] = createSignal(false);
  const reset = () => {
    setMessage("");
    setExcluded(new Set<string>());
    setEditing(false);
  };
  return {
    open,
    message,
    setMessage,
    excluded,
    setExcluded,
    editing,
    setEditing,
    show: () => {
      reset();
      setOpen(true);
    },
    close: () => {
      setOpen(false);
      reset();
    },
  };
}

export type CommitDialogState = ReturnType<typeof createCommitDialogState>;

export function GitCommitDialog(props: {
  readonly state: CommitDialogState;
  readonly status: VcsStatusResult | null;
  readonly onCommit: (request: CommitRequest) => void;
  readonly onOpenFile: (path: string) => void;
}) {
  const state = props.state;
  const files = () => props.status?.workingTree.files ?? [];
  const selected = createMemo(() => files().filter((file) => !state.excluded().has(file.path)));
  const someExcluded = () => selected().length < files().length;
  const sums = createMemo(() =>
    selected().reduce((sum, file) => ({ insertions: sum.insertions + file.insertions, deletions: sum.deletions + file.deletions }), { insertions: 0, deletions: 0 }),
  );
  const toggle = (path: string, include: boolean) => {
    const next = new Set(state.excluded());
    if (include) next.delete(path);
    else next.add(path);
    state.setExcluded(next);
  };
  const commit = (featureBranch: boolean) => {
    const request: CommitRequest = {
      commitMessage: state.message().trim(),
      ...(someExcluded() ? { filePaths: selected().map((file) => file.path) } : {}),
      featureBranch,
    };
    state.close();
    props.onCommit(request);
  };
  return (
    <Dialog open={state.open()} onOpenChange={(open) => !open && state.close()}>
      <DialogPopup class="max-w-lg" data-testid="git-commit-dialog">
        <DialogHeader>
          <DialogTitle>{COMMIT_DIALOG_TITLE}</DialogTitle>
          <DialogDescription>{COMMIT_DIALOG_DESCRIPTION}</DialogDescription>
        </DialogHeader>
        <DialogPanel class="flex flex-col gap-4 text-sm">
          <div class="flex flex-col gap-1">
            <span class="font-medium">Branch</span>
            <span class="flex items-center gap-2">
              <code class="truncate">{props.status?.refName ?? "(detached HEAD)"}</code>
              <Show when={props.status?.isDefaultRef}>
                <span class="text-xs text-warning-foreground">Warning: default refName</span>
              </Show>
            </span>
          </div>
          <div class="flex flex-col gap-1">
            <div class="flex items-center gap-2">
              <Show when={state.editing() && files().length > 0}>
                <Checkbox
                  aria-label="Select all files"
                  checked={!someExcluded()}
                  indeterminate={someExcluded() && selected().length > 0}
                  onCheckedChange={(checked) => state.setExcluded(checked ? new Set<string>() : new Set(files().map((file) => file.path)))}
                />
              </Show>
              <span class="font-medium">
                Files
                <Show when={!state.editing() && someExcluded()}>
                  {" "}
                  <span class="text-muted-foreground">
                    ({selected().length} of {files().length})
                  </span>
                </Show>
              </span>
              <Show when={files().length > 0}>
                <Button class="ms-auto" variant="ghost" size="xs" onClick={() => state.setEditing(!state.editing())}>
                  {state.editing() ? "Done" : "Edit"}
                </Button>
              </Show>
            </div>
            <Show when={files().length > 0} fallback={<span class="text-muted-foreground">none</span>}>
              <ul class="flex max-h-56 flex-col overflow-y-auto rounded-md border" data-testid="git-commit-files">
                {/* Keyed by path: a status update brings new records for the same files. */}
                <For each={files().map((file) => file.path)}>
                  {(path) => {
                    const file = () => files().find((candidate) => candidate.path === path) ?? { path, insertions: 0, deletions: 0 };
                    const isExcluded = () => state.excluded().has(path);
                    return (
                      <li class="flex items-center gap-2 px-2 py-1" data-path={path} data-excluded={isExcluded() ? "true" : "false"}>
                        <Show when={state.editing()}>
                          <Checkbox aria-label={`Include ${path}`} checked={!isExcluded()} onCheckedChange={(checked) => toggle(path, checked)} />
                        </Show>
                        <button type="button" class="flex min-w-0 flex-1 items-center gap-2 text-start hover:underline" onClick={() => props.onOpenFile(path)}>
                          <span class="min-w-0 flex-1 truncate font-mono text-xs" classList={{ "text-muted-foreground": isExcluded() }}>
                            {path}
                          </span>
                          <span class="shrink-0 font-mono text-xs">
                            <Show when={!isExcluded()} fallback={<span class="text-muted-foreground">Excluded</span>}>
                              <span class="text-success-foreground">+{file().insertions}</span> / <span class="text-destructive-foreground">-{file().deletions}</span>
                            </Show>
                          </span>
                        </button>
                      </li>
                    );
                  }}
                </For>
              </ul>
              <span class="self-end font-mono text-xs text-muted-foreground">
                +{sums().insertions} / -{sums().deletions}
              </span>
            </Show>
          </div>
          <label class="flex flex-col gap-1">
            <span class="font-medium">Commit message (optional)</span>
            <Textarea
              placeholder="Leave empty to auto-generate"
              value={state.message()}
              onInput={(event) => state.setMessage(event.currentTarget.value)}
              data-testid="git-commit-message"
            />
          </label>
        </DialogPanel>
        <DialogFooter>
          <Button variant="outline" onClick={() => state.close()}>
            Cancel
          </Button>
          <Button variant="outline" disabled={selected().length === 0} onClick={() => commit(true)}>
            Commit on new refName
          </Button>
          <Button disabled={selected().length === 0} onClick={() => commit(false)}>
            Commit
          </Button>
        </DialogFooter>
      </DialogPopup>
    </Dialog>
  );
}
