// Which thread's browser tab floats over the chat, and where, while the window lives (never stored across restarts).
import { createPlainStore } from "../../lib/plainStore.ts";
import { closeMiniPlayer, openMiniPlayer, removeMiniPlayerThread, type PreviewMiniPlayerRecords } from "./previewMiniPlayer.logic.ts";

export const previewMiniPlayerStore = createPlainStore<PreviewMiniPlayerRecords>({});

export const openPreviewMiniPlayer = (threadKey: string, tabId: string): void => previewMiniPlayerStore.set((records) => openMiniPlayer(records, threadKey, tabId));

export const closePreviewMiniPlayer = (threadKey: string): void => previewMiniPlayerStore.set((records) => closeMiniPlayer(records, threadKey));

export const removePreviewMiniPlayerThread = (threadKey: string): void => previewMiniPlayerStore.set((records) => removeMiniPlayerThread(records, threadKey));
