/** One colour channel triple, each 0..255. */
export interface VtColor {
  readonly r: number;
  readonly g: number;
  readonly b: number;
}

export interface VtTheme {
  readonly foreground: VtColor;
  readonly background: VtColor;
  readonly cursor: VtColor;
  /** The 16 colours programs pick by number (black … white, then the bright ones); without it the core keeps its own. */
  readonly palette?: readonly VtColor[];
  /** Only the renderer uses it; the core never sees it. */
  readonly selectionBackground?: string;
}

/** The width class of a cell: a narrow cell, the left half of a wide character, its right half, or the placeholder
 * at a line end before a wide character that wrapped. */
export const VT_CELL_WIDE = { narrow: 0, wide: 1, spacerTail: 2, spacerHead: 3 } as const;
export type VtCellWide = (typeof VT_CELL_WIDE)[keyof typeof VT_CELL_WIDE];

export interface VtCell {
  readonly text: string;
  readonly wide: VtCellWide;
  readonly foreground: VtColor;
  readonly background: VtColor;
  readonly bold: boolean;
  readonly italic: boolean;
  readonly invisible: boolean;
  readonly strikethrough: boolean;
  readonly overline: boolean;
  readonly underline: boolean;
  readonly selected: boolean;
  /** The cell belongs to an explicit hyperlink (OSC 8). */
  readonly hyperlink?: boolean;
}

export interface VtRow {
  readonly cells: readonly VtCell[];
  readonly text: string;
  readonly isWrapContinuation: boolean;
  readonly wrapsToNext: boolean;
}

export interface VtSnapshot {
  readonly cols: number;
  readonly rows: number;
  readonly foreground: VtColor;
  readonly background: VtColor;
  readonly cursor: VtColor;
  readonly cursorX: number;
  readonly cursorY: number;
  readonly cursorVisible: boolean;
  readonly cursorBlinking: boolean;
  /** 0 bar, 2 underline, 3 hollow block, anything else a block. */
  readonly cursorStyle: number;
  readonly dirtyRows: ReadonlySet<number>;
  readonly rowData: readonly VtRow[];
}

export interface VtScrollbar {
  readonly total: number;
  readonly offset: number;
  readonly len: number;
}

export interface VtPoint {
  readonly x: number;
  readonly y: number;
}

export type VtPointSpace = "viewport" | "screen";

export interface VtSpacedPoint extends VtPoint {
  readonly space?: VtPointSpace;
}

export interface VtSelectionRange {
  readonly viewport: { readonly start: VtPoint; readonly end: VtPoint };
  readonly screen: { readonly start: VtPoint; readonly end: VtPoint };
}

export type VtKeyAction = "press" | "release";
export type VtMouseAction = "press" | "release" | "motion";

/** Modifier bits shared by key and mouse input. */
export const VT_MODS = { shift: 1, ctrl: 2, alt: 4, meta: 8, capsLock: 16, numLock: 32 } as const;

export interface VtMouseInput {
  readonly action: VtMouseAction;
  /** 1 left, 2 right, 3 middle, 4 and 5 the wheel; null for no button. */
  readonly button: number | null;
  readonly mods: number;
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
  readonly cellWidth: number;
  readonly cellHeight: number;
  readonly paddingLeft: number;
  readonly paddingRight: number;
  readonly paddingTop: number;
  readonly paddingBottom: number;
  readonly anyButtonPressed: boolean;
}

export const VT_SCROLLBACK_LIMIT = 10_000;
