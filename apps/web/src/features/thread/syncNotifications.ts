// Shows a view's notices as toasts: one toast per notice id, updated in place only when what it shows changes,
// closed when its notice goes, and all closed when the view goes. Buttons and the close read the current notice
// through the live entry, so a toast built once always runs the latest handler over the latest state.
import { createEffect, onCleanup, type Accessor } from "solid-js";
import type { AppNotification } from "./chatNotifications.logic.ts";
import type { ThreadToastData, ToastAddOptions, ToastUpdateOptions } from "../../ui/toast/toast.logic.ts";

export interface NotificationToasts {
  readonly add: (options: ToastAddOptions<ThreadToastData>) => string;
  readonly update: (id: string, updates: ToastUpdateOptions<ThreadToastData>) => void;
  readonly close: (id: string) => void;
}

/** What the view hands the list to; the toast stack by default. */
export interface NotificationSink {
  readonly sync: (notifications: ReadonlyArray<AppNotification>) => void;
  readonly dispose: () => void;
}

/**
 * What decides whether a live toast needs rebuilding. Callbacks and content take no part: they get a new identity on
 * every recomputation, and rebuilding for that would restart the toast's animation and steal focus.
 */
export const notificationSignature = (notice: AppNotification): string =>
  [
    notice.type,
    notice.title,
    notice.description ?? "",
    notice.sticky ? "sticky" : "",
    notice.threadRef?.threadId ?? "",
    notice.actions.map((action) => [action.id, action.label, action.disabled === true ? "d" : ""].join(":")).join(","),
  ].join(" ");

interface LiveEntry {
  readonly toastId: string;
  signature: string;
  notice: AppNotification;
}

const toastOptions = (entry: LiveEntry): ToastUpdateOptions<ThreadToastData> => {
  const notice = entry.notice;
  const button = (action: AppNotification["actions"][number]) => ({
    children: action.label,
    disabled: action.disabled === true,
    onClick: () => entry.notice.actions.find((current) => current.id === action.id)?.onClick(),
    "data-notification-action": action.id,
  });
  const [first, ...rest] = notice.actions;
  const data: ThreadToastData = { hideCopyButton: notice.allowCopy !== true, onClose: () => entry.notice.onDismiss?.() };
  if (notice.threadRef) data.threadRef = { ...notice.threadRef };
  if (notice.expandableContent) data.expandableContent = () => entry.notice.expandableContent?.();
  if (notice.expandableLabels) data.expandableLabels = { ...notice.expandableLabels };
  if (rest.length > 0) data.additionalActions = rest.map((action) => ({ id: action.id, props: button(action) }));
  // Beside two buttons or more the text is squeezed into a narrow column: they take a row of their own under it.
  if (rest.length > 0) data.actionLayout = "stacked-end";
  return {
    type: notice.type,
    title: notice.title,
    // named even when absent: an update replaces what the toast showed, and a merge would keep the old text and button
    description: notice.description,
    // standing state stays until it clears; an event expires after the stack's default time
    ...(notice.sticky ? { timeout: 0 } : {}),
    actionProps: first ? button(first) : undefined,
    data,
  };
};

/** A reconciler of the toast stack with the wanted list of notices. */
export const createNotificationSync = (toasts: NotificationToasts): NotificationSink => {
  const live = new Map<string, LiveEntry>();
  const sync = (notifications: ReadonlyArray<AppNotification>) => {
    const seen = new Set<string>();
    for (const notice of notifications) {
      seen.add(notice.id);
      const signature = notificationSignature(notice);
      const entry = live.get(notice.id);
      if (entry) {
        entry.notice = notice;
        if (entry.signature === signature) continue;
        entry.signature = signature;
        toasts.update(entry.toastId, toastOptions(entry));
        continue;
      }
      // the entry exists before the toast, so its handlers read through it from the start
      // (a toast the user closed keeps its entry: it does not pop back while its notice stays listed)
      const created: LiveEntry = { toastId: notice.id, signature, notice };
      live.set(notice.id, created);
      toasts.add({ id: created.toastId, ...toastOptions(created) });
    }
    for (const [id, entry] of [...live]) {
      if (seen.has(id)) continue;
      live.delete(id);
      toasts.close(entry.toastId);
    }
  };
  const dispose = () => {
    for (const entry of live.values()) toasts.close(entry.toastId);
    live.clear();
  };
  return { sync, dispose };
};

/** The reconciler over a toast manager, disposed with the calling view. Must run inside a reactive owner. */
export const createToastNotificationSink = (toasts: NotificationToasts): NotificationSink => {
  const sink = createNotificationSync(toasts);
  onCleanup(sink.dispose);
  return sink;
};

/** Keeps the toast stack equal to a view's observable list of notices for the life of the view. */
export const syncNotifications = (notifications: Accessor<ReadonlyArray<AppNotification>>, toasts: NotificationToasts): void => {
  const sink = createToastNotificationSink(toasts);
  createEffect(() => sink.sync(notifications()));
};
