// A thread's browser tab floating over the chat: which tab, where and how large, per thread while the window lives.
export const PREVIEW_MINI_PLAYER_EDGE_GAP = 12;
export const PREVIEW_MINI_PLAYER_DEFAULT_SIZE = { width: 320, height: 200 } as const;
export const PREVIEW_MINI_PLAYER_MIN_SIZE = { width: 240, height: 150 } as const;
export const PREVIEW_MINI_PLAYER_CORNER_OFFSET = 16;
export const PREVIEW_MINI_PLAYER_RADIUS = 12;

export interface MiniPlayerPoint {
  readonly x: number;
  readonly y: number;
}
export interface MiniPlayerSize {
  readonly width: number;
  readonly height: number;
}

export interface PreviewMiniPlayerState {
  readonly tabId: string;
  readonly position: MiniPlayerPoint | null;
  readonly size: MiniPlayerSize | null;
}

export type PreviewMiniPlayerRecords = Readonly<Record<string, PreviewMiniPlayerState>>;

export const selectThreadPreviewMiniPlayer = (records: PreviewMiniPlayerRecords, threadKey: string | null | undefined): PreviewMiniPlayerState | null =>
  threadKey ? (records[threadKey] ?? null) : null;

export function openMiniPlayer(records: PreviewMiniPlayerRecords, threadKey: string, tabId: string): PreviewMiniPlayerRecords {
  const current = records[threadKey];
  if (current?.tabId === tabId) return records;
  return { ...records, [threadKey]: { tabId, position: current?.position ?? null, size: current?.size ?? null } };
}

export function closeMiniPlayer(records: PreviewMiniPlayerRecords, threadKey: string): PreviewMiniPlayerRecords {
  if (!(threadKey in records)) return records;
  const next = { ...records };
  delete next[threadKey];
  return next;
}

/** A thread that is gone takes its player's place and size with it. */
export const removeMiniPlayerThread = closeMiniPlayer;

export function moveMiniPlayer(records: PreviewMiniPlayerRecords, threadKey: string, tabId: string, position: MiniPlayerPoint): PreviewMiniPlayerRecords {
  const current = records[threadKey];
  if (!current || current.tabId !== tabId) return records;
  if (current.position && current.position.x === position.x && current.position.y === position.y) return records;
  return { ...records, [threadKey]: { ...current, position } };
}

export function resizeMiniPlayer(records: PreviewMiniPlayerRecords, threadKey: string, tabId: string, size: MiniPlayerSize): PreviewMiniPlayerRecords {
  const current = records[threadKey];
  if (!current || current.tabId !== tabId) return records;
  if (current.size && current.size.width === size.width && current.size.height === size.height) return records;
  return { ...records, [threadKey]: { ...current, size } };
}

/** The available space wins over the minimum, so a narrow column never makes the player overflow. */
export function clampPreviewMiniPlayerSize(size: MiniPlayerSize, container: MiniPlayerSize, bottomInset = 0): MiniPlayerSize {
  const gap = PREVIEW_MINI_PLAYER_EDGE_GAP;
  const availableWidth = Math.max(1, container.width - 2 * gap);
  const availableHeight = Math.max(1, container.height - Math.max(0, bottomInset) - 2 * gap);
  return {
    width: Math.round(Math.min(availableWidth, Math.max(PREVIEW_MINI_PLAYER_MIN_SIZE.width, size.width))),
    height: Math.round(Math.min(availableHeight, Math.max(PREVIEW_MINI_PLAYER_MIN_SIZE.height, size.height))),
  };
}

export function clampPreviewMiniPlayerPosition(position: MiniPlayerPoint, container: MiniPlayerSize, player: MiniPlayerSize, bottomInset = 0): MiniPlayerPoint {
  const gap = PREVIEW_MINI_PLAYER_EDGE_GAP;
  const maxX = Math.max(gap, container.width - player.width - gap);
  const maxY = Math.max(gap, container.height - Math.max(0, bottomInset) - player.height - gap);
  return { x: Math.min(maxX, Math.max(gap, position.x)), y: Math.min(maxY, Math.max(gap, position.y)) };
}

/** The default place: 16 pixels from the top and right of the column. */
export const defaultMiniPlayerPosition = (container: MiniPlayerSize, player: MiniPlayerSize): MiniPlayerPoint => ({
  x: container.width - player.width - PREVIEW_MINI_PLAYER_CORNER_OFFSET,
  y: PREVIEW_MINI_PLAYER_CORNER_OFFSET,
});
