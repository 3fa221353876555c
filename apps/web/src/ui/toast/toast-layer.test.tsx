import { createRoot, createSignal } from "solid-js";
import { afterEach, expect, test } from "vitest";
import { createPopupLayer, type DismissReason } from "../popups/layer.tsx";
import { markOthers } from "../popups/mark-others.ts";

afterEach(() => {
  document.body.innerHTML = "";
});

function openLayer(modal: boolean) {
  return createRoot((dispose) => {
    const popup = document.createElement("div");
    document.body.appendChild(popup);
    const dismissed: DismissReason[] = [];
    const [open, setOpen] = createSignal(true);
    createPopupLayer({
      open,
      modal,
      elements: () => [popup],
      onDismiss: (reason) => {
        dismissed.push(reason);
        setOpen(false);
      },
    });
    return { dismissed, dispose, popup };
  });
}

function toastPortal(appendedLater: boolean) {
  const portal = document.createElement("div");
  portal.setAttribute("data-slot", "toast-portal");
  const toast = document.createElement("div");
  portal.appendChild(toast);
  if (!appendedLater) document.body.appendChild(portal);
  return { portal, toast };
}

// jsdom has no PointerEvent; the layer stack reads only the event's path.
const press = (target: Element) => target.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true, composed: true }));

test.each([true, false])("a press on a toast dismisses a popover but never a dialog (toast mounted first: %s)", async (first) => {
  const { portal, toast } = toastPortal(!first);
  const popover = openLayer(false);
  const undo = markOthers([popover.popup]);
  if (!first) document.body.appendChild(portal);
  await Promise.resolve();
  press(toast);
  expect(popover.dismissed).toEqual(["outside-press"]);
  undo();
  popover.dispose();

  const dialog = openLayer(true);
  const undoDialog = markOthers([dialog.popup]);
  await Promise.resolve();
  press(toast);
  expect(dialog.dismissed).toEqual([]);
  undoDialog();
  dialog.dispose();
});
