// The controls the accounts panel builds on the pool actions: renaming and removing a row, the autoswitch switch,
// and adding an account through Claude's own sign-in (the pool keeps that authorization) or this machine's login.
import CheckIcon from "lucide-solid/icons/check";
import PencilIcon from "lucide-solid/icons/pencil";
import PlusIcon from "lucide-solid/icons/plus";
import TrashIcon from "lucide-solid/icons/trash";
import XIcon from "lucide-solid/icons/x";
import type { QlixAccount } from "@kavri/contracts";
import { createSignal, Show, type JSX } from "solid-js";
import { readLocalApi } from "../../platform/localApi.ts";
import { Button } from "../../ui/controls/button.tsx";
import { Input } from "../../ui/controls/input.tsx";
import { Switch } from "../../ui/controls/switch.tsx";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../ui/popups/dialog.tsx";
import { canCompleteAccountLogin } from "./accounts.logic.ts";
import type { QlixPoolActions } from "./QlixPoolActions.ts";

export function QlixAccountRowActions(props: { readonly account: Pick<QlixAccount, "id" | "label">; readonly actions: QlixPoolActions }): JSX.Element {
  const [editing, setEditing] = createSignal(false);
  const [name, setName] = createSignal("");
  const [renaming, setRenaming] = createSignal(false);
  const [removing, setRemoving] = createSignal(false);
  const open = () => {
    setName(props.account.label);
    setEditing(true);
  };
  const save = async () => {
    const next = name().trim();
    if (next === "" || next === props.account.label) return setEditing(false);
    setRenaming(true);
    const done = await props.actions.renameAccount(props.account, next);
    setRenaming(false);
    if (done) setEditing(false);
  };
  const remove = async () => {
    setRemoving(true);
    await props.actions.removeAccount(props.account);
    setRemoving(false);
  };
  return (
    <Show when={props.actions.ready()}>
      <Show
        when={editing()}
        fallback={
          <div class="mt-2 flex items-center gap-1">
            <Button size="xs" variant="ghost" aria-label={`Rename ${props.account.label}`} onClick={open}>
              <PencilIcon />
              Rename
            </Button>
            <Button
              size="xs"
              variant="ghost"
              class="text-muted-foreground hover:text-destructive"
              aria-label={`Remove ${props.account.label} from the pool`}
              disabled={removing()}
              onClick={() => void remove()}
            >
              <TrashIcon />
              Remove
            </Button>
          </div>
        }
      >
        <form
          class="mt-2 flex items-center gap-1"
          onSubmit={(event) => {
            event.preventDefault();
            void save();
          }}
        >
          <Input
            size="sm"
            class="min-w-0 flex-1"
            aria-label={`New name for ${props.account.label}`}
            value={name()}
            ref={(element) => queueMicrotask(() => element.focus())}
            onInput={(event) => setName(event.currentTarget.value)}
          />
          <Button size="icon-xs" variant="ghost" type="submit" aria-label="Save name" disabled={renaming()}>
            <CheckIcon />
          </Button>
          <Button
            size="icon-xs"
            variant="ghost"
            aria-label="Cancel rename"
            onClick={() => {
              setName(props.account.label);
              setEditing(false);
            }}
          >
            <XIcon />
          </Button>
        </form>
      </Show>
    </Show>
  );
}

/** Shown only when the server reports autoswitch; older servers send no value. */
export function QlixAutoswitchToggle(props: { readonly value: boolean | null; readonly actions: QlixPoolActions }): JSX.Element {
  const [pending, setPending] = createSignal(false);
  return (
    <Show when={props.value !== null}>
      <label class="flex shrink-0 items-center gap-1.5 text-muted-foreground text-xs">
        <Switch
          checked={props.value === true}
          disabled={pending()}
          aria-label="Rotate accounts automatically at a usage limit"
          onCheckedChange={async (enabled) => {
            setPending(true);
            await props.actions.setAutoswitch(enabled);
            setPending(false);
          }}
        />
        Autoswitch
      </label>
    </Show>
  );
}

export function QlixAddAccountButton(props: { readonly actions: QlixPoolActions }): JSX.Element {
  const [open, setOpen] = createSignal(false);
  const [url, setUrl] = createSignal<string | null>(null);
  const [code, setCode] = createSignal("");
  const [label, setLabel] = createSignal("");
  const [busy, setBusy] = createSignal(false);
  // Opening and closing both start afresh: an unfinished sign-in is simply dropped.
  const changeOpen = (next: boolean) => {
    setUrl(null);
    setCode("");
    setLabel("");
    setBusy(false);
    setOpen(next);
  };
  const running = async (work: () => Promise<boolean>) => {
    setBusy(true);
    const done = await work();
    setBusy(false);
    if (done) changeOpen(false);
  };
  const begin = async () => {
    setBusy(true);
    const begun = await props.actions.beginLogin();
    setBusy(false);
    if (begun === null) return;
    setUrl(begun.url);
    readLocalApi()
      ?.shell.openExternal(begun.url)
      .catch(() => undefined);
  };
  return (
    <>
      <Button size="xs" variant="outline" aria-label="Add a Claude account to the pool" onClick={() => changeOpen(true)}>
        <PlusIcon />
        Add account
      </Button>
      <Dialog open={open()} onOpenChange={changeOpen}>
        <DialogPopup class="max-w-md" data-testid="qlix-add-account">
          <DialogHeader>
            <DialogTitle>Add a Claude account</DialogTitle>
            <DialogDescription>
              Sign in to Claude in your browser, then paste the code the callback page shows. The pool keeps its own authorization, so signing in elsewhere
              never signs it out.
            </DialogDescription>
          </DialogHeader>
          <DialogPanel class="flex flex-col gap-3">
            <Input
              aria-label="Account label"
              placeholder="Label (optional), for example Work"
              value={label()}
              onInput={(event) => setLabel(event.currentTarget.value)}
            />
            <Show
              when={url()}
              fallback={
                <Button variant="secondary" disabled={busy()} onClick={() => void begin()}>
                  Open Claude sign-in
                </Button>
              }
            >
              {(address) => (
                <>
                  <p class="break-all text-muted-foreground text-xs">
                    If the browser did not open, visit: <span class="select-all text-foreground">{address()}</span>
                  </p>
                  <Input
                    class="font-mono"
                    aria-label="Authorization code"
                    placeholder="Paste the code shown after signing in (CODE#STATE)"
                    value={code()}
                    ref={(element) => queueMicrotask(() => element.focus())}
                    onInput={(event) => setCode(event.currentTarget.value)}
                  />
                </>
              )}
            </Show>
          </DialogPanel>
          <DialogFooter>
            <Button variant="ghost" disabled={busy()} onClick={() => void running(() => props.actions.snapshotLocal(label()))}>
              Use this machine's login instead
            </Button>
            <Button
              disabled={!canCompleteAccountLogin({ url: url(), code: code(), busy: busy() })}
              onClick={() => void running(() => props.actions.completeLogin(code(), label()))}
            >
              Add to pool
            </Button>
          </DialogFooter>
        </DialogPopup>
      </Dialog>
    </>
  );
}
