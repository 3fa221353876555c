// The interface-wide toast emitters. Each store is connected to its manager as this module loads, so a toast
// raised before its viewport mounts is held and shows once the viewport is there.
import { createToastManager, type ThreadToastData, ToastStore } from "./toast.logic.ts";

export const toastManager = createToastManager<ThreadToastData>();
export const toastStore = new ToastStore<ThreadToastData>();
toastStore.connect(toastManager);

/** Small toasts placed against an element (`positionerProps.anchor`), such as a "Copied!" bubble. */
export const anchoredToastManager = createToastManager<ThreadToastData>();
export const anchoredToastStore = new ToastStore<ThreadToastData>();
anchoredToastStore.connect(anchoredToastManager);
