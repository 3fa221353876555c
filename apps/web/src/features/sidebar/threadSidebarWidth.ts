// The thread sidebar's widths in CSS pixels: the column never narrows below its minimum and always leaves the routed
// view its room.
export const THREAD_SIDEBAR_WIDTH_STORAGE_KEY = "chat_thread_sidebar_width";
export const THREAD_SIDEBAR_DEFAULT_WIDTH = 256;
export const THREAD_SIDEBAR_MIN_WIDTH = 208;
export const THREAD_MAIN_CONTENT_MIN_WIDTH = 640;

export const resolveThreadSidebarMaximumWidth = (viewportWidth: number): number =>
  Math.max(THREAD_SIDEBAR_MIN_WIDTH, Math.floor(viewportWidth) - THREAD_MAIN_CONTENT_MIN_WIDTH);

export const resolveInitialThreadSidebarWidth = (storedWidth: number | null, viewportWidth: number): number =>
  Math.min(
    storedWidth === null ? THREAD_SIDEBAR_DEFAULT_WIDTH : Math.max(THREAD_SIDEBAR_MIN_WIDTH, storedWidth),
    resolveThreadSidebarMaximumWidth(viewportWidth),
  );

/** The width kept by earlier versions, read once while the setting is unset; null when absent or unreadable. */
export const readLegacyThreadSidebarWidth = (storage: Pick<Storage, "getItem"> | undefined): number | null => {
  if (!storage) return null;
  try {
    const text = storage.getItem(THREAD_SIDEBAR_WIDTH_STORAGE_KEY);
    if (text === null) return null;
    const width = Number(text);
    return Number.isFinite(width) ? width : null;
  } catch (error) {
    console.warn("Could not read persisted thread sidebar width.", { error });
    return null;
  }
};

/** The shell's veto for one drag step: shrinking always, growing only while the routed view keeps its room. */
export const acceptThreadSidebarWidth = (input: {
  readonly currentWidth: number;
  readonly nextWidth: number;
  readonly wrapperWidth: number;
}): boolean =>
  input.nextWidth <= input.currentWidth || input.wrapperWidth - input.nextWidth >= THREAD_MAIN_CONTENT_MIN_WIDTH;
