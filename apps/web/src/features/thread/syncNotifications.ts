// Shows the thread view's notices as toasts: one toast per notice id, rebuilt only when what it shows changes,
// closed when its notice goes, and all closed when the view goes.
import { onCleanup } from "solid-js";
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

const signatureOf = (notice: AppNotification): string =>
  JSON.stringify([
    notice.type,
    notice.title,
    notice.description ?? null,
    notice.threadRef,
    notice.actions.map((action) => [action.id, action.label, action.disabled === true]),
  ]);

const toastOptions = (notice: AppNotification, onUserDismiss: () => void): ToastUpdateOptions<ThreadToastData> => {
  const [first, ...rest] = notice.actions;
  const button = (action: (typeof notice.actions)[number]) => ({
    children: action.label,
    disabled: action.disabled === true,
    onClick: () => action.onClick(),
    "data-notification-action": action.id,
  });
  const data: ThreadToastData = { hideCopyButton: notice.allowCopy !== true, onClose: onUserDismiss };
  if (notice.threadRef) data.threadRef = { ...notice.threadRef };
  if (rest.length > 0) data.additionalActions = rest.map((action) => ({ id: action.id, props: button(action) }));
  return {
    type: notice.type,
    title: notice.title,
    description: notice.description,
    timeout: 0,
    ...(first ? { actionProps: button(first) } : {}),
    data,
  };
};

/** The default sink over a toast manager. Must run inside a reactive owner (it closes its toasts on cleanup). */
export const createToastNotificationSink = (toasts: NotificationToasts): NotificationSink => {
  const shown = new Map<string, { readonly signature: string; notice: AppNotification }>();
  const dismiss = (id: string) => () => {
    const entry = shown.get(id);
    shown.delete(id);
    entry?.notice.onDismiss?.();
  };
  const sync = (notifications: ReadonlyArray<AppNotification>) => {
    const seen = new Set<string>();
    for (const notice of notifications) {
      seen.add(notice.id);
      const signature = signatureOf(notice);
      const entry = shown.get(notice.id);
      if (!entry) {
        shown.set(notice.id, { signature, notice });
        toasts.add({ id: notice.id, ...toastOptions(notice, dismiss(notice.id)) });
      } else if (entry.signature !== signature) {
        shown.set(notice.id, { signature, notice });
        toasts.update(notice.id, toastOptions(notice, dismiss(notice.id)));
      } else entry.notice = notice;
    }
    for (const id of [...shown.keys()]) {
      if (seen.has(id)) continue;
      shown.delete(id);
      toasts.close(id);
    }
  };
  const dispose = () => {
    for (const id of [...shown.keys()]) toasts.close(id);
    shown.clear();
  };
  onCleanup(dispose);
  return { sync, dispose };
};
