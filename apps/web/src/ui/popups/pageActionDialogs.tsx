// The page's own confirmation dialog and context menu, for hosts without native ones (a paired browser): the
// same questions and entries as the desktop shows, drawn with the UI kit. Mounted once at the root.
import type { ContextMenuItem } from "@kavri/contracts";
import { getDesktopBridge } from "@kavri/contracts";
import CopyIcon from "lucide-solid/icons/copy";
import TrashIcon from "lucide-solid/icons/trash";
import { createSignal, For, onCleanup, onMount, Show, type JSX } from "solid-js";
import { Button } from "../controls/button.tsx";
import {
  AlertDialog,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogPopup,
  AlertDialogTitle,
} from "./dialog.tsx";
import { Menu, MenuItem, MenuPopup, MenuSeparator, MenuSub, MenuSubPopup, MenuSubTrigger } from "./menu.tsx";
import { readLocalApi } from "../../platform/localApi.ts";

interface ConfirmRequest {
  readonly message: string;
  readonly resolve: (agreed: boolean) => void;
}
interface MenuRequest {
  readonly items: ReadonlyArray<ContextMenuItem>;
  readonly position: { readonly x: number; readonly y: number };
  readonly resolve: (picked: string | null) => void;
  /** What had the focus when the menu was asked for (the row it was opened on): the menu has no trigger of its own. */
  readonly returnFocus: HTMLElement | null;
}

const [confirmRequest, setConfirmRequest] = createSignal<ConfirmRequest | null>(null);
const [menuRequest, setMenuRequest] = createSignal<MenuRequest | null>(null);
let mounted = 0;

/** Asks in the page; a newer question answers the older one with no. Without the host mounted: no. */
export const pageConfirm = (message: string): Promise<boolean> => {
  if (mounted === 0) return Promise.resolve(false);
  return new Promise((resolve) => {
    confirmRequest()?.resolve(false);
    setConfirmRequest({ message, resolve });
  });
};

/** Shows the menu at a window position and answers the picked id, or null when dismissed. */
export const pageContextMenu = (items: ReadonlyArray<ContextMenuItem>, position: { readonly x: number; readonly y: number }): Promise<string | null> => {
  if (mounted === 0) return Promise.resolve(null);
  return new Promise((resolve) => {
    const previous = menuRequest();
    previous?.resolve(null);
    const active = document.activeElement;
    // A menu asked for while another is open returns where that one would have.
    const returnFocus = active instanceof HTMLElement && active !== document.body && !active.closest('[role="menu"]') ? active : (previous?.returnFocus ?? null);
    setMenuRequest({ items, position, resolve, returnFocus });
  });
};

const hostHas = (member: "confirm" | "showContextMenu"): boolean => typeof getDesktopBridge()?.[member] === "function";

/** The desktop's native confirmation where the shell provides one, else the page's. */
export const readConfirmDialog = (): ((message: string) => Promise<boolean>) => {
  const api = hostHas("confirm") ? readLocalApi() : undefined;
  return api ? (message) => api.dialogs.confirm(message) : pageConfirm;
};

/** The desktop's native context menu where the shell provides one, else the page's. */
export const readContextMenu = (): ((items: ReadonlyArray<ContextMenuItem>, position: { x: number; y: number }) => Promise<string | null>) => {
  const api = hostHas("showContextMenu") ? readLocalApi() : undefined;
  return api ? (items, position) => api.contextMenu.show(items, position) : pageContextMenu;
};

const icons: Record<string, () => JSX.Element> = { copy: () => <CopyIcon />, trash: () => <TrashIcon /> };

function Entries(props: { readonly items: ReadonlyArray<ContextMenuItem>; readonly pick: (id: string) => void }) {
  return (
    <For each={props.items}>
      {(item) =>
        item.children && item.children.length > 0 ? (
          <MenuSub>
            <MenuSubTrigger disabled={item.disabled} data-menu-id={item.id}>
              {item.label}
            </MenuSubTrigger>
            <MenuSubPopup>
              <Entries items={item.children} pick={props.pick} />
            </MenuSubPopup>
          </MenuSub>
        ) : (
          <>
            <Show when={item.destructive}>
              <MenuSeparator />
            </Show>
            <MenuItem
              data-menu-id={item.id}
              label={item.label}
              disabled={item.disabled}
              variant={item.destructive ? "destructive" : "default"}
              onClick={() => props.pick(item.id)}
            >
              {item.icon ? icons[item.icon]?.() : null}
              {item.label}
            </MenuItem>
          </>
        )
      }
    </For>
  );
}

export function PageActionDialogs() {
  onMount(() => {
    mounted++;
    onCleanup(() => {
      mounted--;
      confirmRequest()?.resolve(false);
      menuRequest()?.resolve(null);
      setConfirmRequest(null);
      setMenuRequest(null);
    });
  });
  const answer = (agreed: boolean) => {
    const request = confirmRequest();
    setConfirmRequest(null);
    request?.resolve(agreed);
  };
  const pick = (id: string | null) => {
    const request = menuRequest();
    setMenuRequest(null);
    // Back where the menu was opened before the choice runs: a confirmation it asks remembers this as the place to
    // return to, and a choice that moves the focus (a rename field) moves it from here. Focus that has already gone
    // elsewhere (a press outside on another control) stays there.
    const target = request?.returnFocus;
    const active = document.activeElement;
    if (target?.isConnected && (!active || active === document.body || active.closest('[role="menu"]') !== null)) target.focus({ preventScroll: true });
    request?.resolve(id);
  };
  let anchor!: HTMLDivElement;
  const lines = () => (confirmRequest()?.message ?? "").split("\n");
  return (
    <>
      <div
        ref={anchor}
        aria-hidden="true"
        class="pointer-events-none fixed size-0"
        style={{ left: `${menuRequest()?.position.x ?? 0}px`, top: `${menuRequest()?.position.y ?? 0}px` }}
      />
      <Menu open={menuRequest() !== null} onOpenChange={(open) => !open && pick(null)}>
        <MenuPopup anchor={anchor} side="bottom" align="start" class="min-w-52" data-testid="thread-action-menu">
          <Entries items={menuRequest()?.items ?? []} pick={pick} />
        </MenuPopup>
      </Menu>
      <AlertDialog open={confirmRequest() !== null} onOpenChange={(open) => !open && answer(false)}>
        <AlertDialogPopup data-testid="page-confirm">
          <AlertDialogHeader>
            <AlertDialogTitle>{lines()[0]}</AlertDialogTitle>
            <Show when={lines().length > 1}>
              <AlertDialogDescription class="whitespace-pre-line">{lines().slice(1).join("\n").replace(/^\n+/, "")}</AlertDialogDescription>
            </Show>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <Button variant="outline" onClick={() => answer(false)}>
              Cancel
            </Button>
            <Button onClick={() => answer(true)} data-testid="page-confirm-ok">
              OK
            </Button>
          </AlertDialogFooter>
        </AlertDialogPopup>
      </AlertDialog>
    </>
  );
}
