// Sidebar sizing rules shared by the shell and its tests.
export const SIDEBAR_MIN_WIDTH = 208;
export const SIDEBAR_DEFAULT_WIDTH = 256;
/** Room the routed view always keeps beside the sidebar. */
export const MAIN_CONTENT_MIN_WIDTH = 640;
export const PERSISTED_SIDEBAR_WIDTH_KEY = "chat_thread_sidebar_width";

/** The widest the sidebar may be in a window, never below its minimum. */
export const maxSidebarWidth = (windowWidth: number): number =>
  Math.max(SIDEBAR_MIN_WIDTH, windowWidth - MAIN_CONTENT_MIN_WIDTH);

export const clampSidebarWidth = (width: number, windowWidth: number): number =>
  Math.min(Math.max(width, SIDEBAR_MIN_WIDTH), maxSidebarWidth(windowWidth));

/** The width the sidebar starts at: the setting, else the width it persisted itself, else the default. */
export const initialSidebarWidth = (setting: number | null, storage: Pick<Storage, "getItem"> | undefined, windowWidth: number): number => {
  let width = setting ?? SIDEBAR_DEFAULT_WIDTH;
  if (setting === null && storage) {
    try {
      const stored = Number(storage.getItem(PERSISTED_SIDEBAR_WIDTH_KEY) ?? Number.NaN);
      if (Number.isFinite(stored)) width = stored;
    } catch (error) {
      console.warn("Could not read persisted thread sidebar width.", { error });
    }
  }
  return clampSidebarWidth(width, windowWidth);
};

/**
 * The width a drag asks for, or null to keep the current one: narrowing is always fine, widening only while the
 * routed view keeps its room. Never below the minimum.
 */
export const acceptSidebarDragWidth = (current: number, requested: number, windowWidth: number): number | null => {
  const width = Math.max(SIDEBAR_MIN_WIDTH, Math.round(requested));
  if (width <= current || windowWidth - width >= MAIN_CONTENT_MIN_WIDTH) return width;
  return null;
};
