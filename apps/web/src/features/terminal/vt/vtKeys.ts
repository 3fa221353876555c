// Browser keyboard events as the virtual-terminal core's key numbers, and the unshifted code point it needs to
// report alternate keys.

// The core's key numbers are the positions in this list.
const VT_KEY_CODES: ReadonlyArray<string> = [
  "Unidentified",
  "Backquote",
  "Backslash",
  "BracketLeft",
  "BracketRight",
  "Comma",
  ...Array.from({ length: 10 }, (_, i) => `Digit${i}`),
  "Equal",
  "IntlBackslash",
  "IntlRo",
  "IntlYen",
  ...Array.from({ length: 26 }, (_, i) => `Key${String.fromCharCode(65 + i)}`),
  "Minus",
  "Period",
  "Quote",
  "Semicolon",
  "Slash",
  "AltLeft",
  "AltRight",
  "Backspace",
  "CapsLock",
  "ContextMenu",
  "ControlLeft",
  "ControlRight",
  "Enter",
  "MetaLeft",
  "MetaRight",
  "ShiftLeft",
  "ShiftRight",
  "Space",
  "Tab",
  "Convert",
  "KanaMode",
  "NonConvert",
  "Delete",
  "End",
  "Help",
  "Home",
  "Insert",
  "PageDown",
  "PageUp",
  "ArrowDown",
  "ArrowLeft",
  "ArrowRight",
  "ArrowUp",
  "NumLock",
  ...Array.from({ length: 10 }, (_, i) => `Numpad${i}`),
  "NumpadAdd",
  "NumpadBackspace",
  "NumpadClear",
  "NumpadClearEntry",
  "NumpadComma",
  "NumpadDecimal",
  "NumpadDivide",
  "NumpadEnter",
  "NumpadEqual",
  "NumpadMemoryAdd",
  "NumpadMemoryClear",
  "NumpadMemoryRecall",
  "NumpadMemoryStore",
  "NumpadMemorySubtract",
  "NumpadMultiply",
  "NumpadParenLeft",
  "NumpadParenRight",
  "NumpadSubtract",
  "NumpadSeparator",
  "NumpadArrowUp",
  "NumpadArrowDown",
  "NumpadArrowRight",
  "NumpadArrowLeft",
  "NumpadBegin",
  "NumpadHome",
  "NumpadEnd",
  "NumpadInsert",
  "NumpadDelete",
  "NumpadPageUp",
  "NumpadPageDown",
  "Escape",
  ...Array.from({ length: 25 }, (_, i) => `F${i + 1}`),
  "Fn",
  "FnLock",
  "PrintScreen",
  "ScrollLock",
  "Pause",
  "BrowserBack",
  "BrowserFavorites",
  "BrowserForward",
  "BrowserHome",
  "BrowserRefresh",
  "BrowserSearch",
  "BrowserStop",
  "Eject",
  "LaunchApp1",
  "LaunchApp2",
  "LaunchMail",
  "MediaPlayPause",
  "MediaSelect",
  "MediaStop",
  "MediaTrackNext",
  "MediaTrackPrevious",
  "Power",
  "Sleep",
  "AudioVolumeDown",
  "AudioVolumeMute",
  "AudioVolumeUp",
  "WakeUp",
  "Copy",
  "Cut",
  "Paste",
];

export const VT_KEY_COUNT = VT_KEY_CODES.length;

const KEY_NUMBER = new Map(VT_KEY_CODES.map((code, index) => [code, index]));

/** The core's key number of a keyboard event's `code`; 0 (Unidentified) for an absent or unknown one. */
export const vtKeyForCode = (code: string | undefined): number => (code === undefined ? 0 : (KEY_NUMBER.get(code) ?? 0));

// What Shift turns the US layout's unshifted characters into, backwards.
const UNSHIFTED: Readonly<Record<string, string>> = {
  "!": "1",
  "@": "2",
  "#": "3",
  $: "4",
  "%": "5",
  "^": "6",
  "&": "7",
  "*": "8",
  "(": "9",
  ")": "0",
  "~": "`",
  _: "-",
  "+": "=",
  "{": "[",
  "}": "]",
  "|": "\\",
  ":": ";",
  '"': "'",
  "<": ",",
  ">": ".",
  "?": "/",
};

/** The user's keyboard layout: the character each key code produces unshifted. */
export type VtKeyboardLayoutMap = Pick<ReadonlyMap<string, string>, "get">;

const singleCodePoint = (text: string | undefined): number | undefined => {
  if (text === undefined) return undefined;
  const points = [...text];
  return points.length === 1 ? points[0]!.codePointAt(0) : undefined;
};

/** The unshifted code point of a key event, or 0 when it cannot be known (a guess would corrupt reports). */
export const vtUnshiftedCodepoint = (
  event: Pick<KeyboardEvent, "key" | "code" | "shiftKey">,
  layout: VtKeyboardLayoutMap | null | undefined,
): number => {
  const own = singleCodePoint(event.key);
  if (own === undefined) return 0;
  const mapped = singleCodePoint(layout?.get(event.code));
  if (mapped !== undefined) return mapped;
  const letter = /^Key([A-Z])$/.exec(event.code);
  if (letter) return letter[1]!.toLowerCase().codePointAt(0)!;
  if (!event.shiftKey) return own;
  const unshifted = UNSHIFTED[event.key];
  if (unshifted !== undefined) return unshifted.codePointAt(0)!;
  const lower = event.key.toLowerCase();
  return lower !== event.key ? (singleCodePoint(lower) ?? 0) : 0;
};

interface KeyboardWithLayoutMap {
  readonly getLayoutMap?: () => Promise<VtKeyboardLayoutMap>;
}

let layoutMapRequest: Promise<VtKeyboardLayoutMap | null> | null = null;

/** Asks the browser once for the keyboard layout map; null when it has none or refuses. */
export const loadVtKeyboardLayoutMap = (): Promise<VtKeyboardLayoutMap | null> => {
  layoutMapRequest ??= (async () => {
    const keyboard = (globalThis.navigator as { keyboard?: KeyboardWithLayoutMap } | undefined)?.keyboard;
    if (typeof keyboard?.getLayoutMap !== "function") return null;
    try {
      return await keyboard.getLayoutMap();
    } catch {
      return null;
    }
  })();
  return layoutMapRequest;
};
