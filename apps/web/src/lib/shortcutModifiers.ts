export interface ShortcutModifierState {
  readonly metaKey: boolean;
  readonly ctrlKey: boolean;
  readonly altKey: boolean;
  readonly shiftKey: boolean;
}

export const areShortcutModifierStatesEqual = (left: ShortcutModifierState, right: ShortcutModifierState): boolean =>
  left.metaKey === right.metaKey && left.ctrlKey === right.ctrlKey && left.altKey === right.altKey && left.shiftKey === right.shiftKey;

const MODIFIER_FLAGS: Readonly<Record<string, keyof ShortcutModifierState>> = {
  Meta: "metaKey",
  OS: "metaKey",
  Command: "metaKey",
  Control: "ctrlKey",
  Alt: "altKey",
  Option: "altKey",
  Shift: "shiftKey",
};

/** The modifier state after a key event; the same object when nothing changed. */
export const shortcutModifierStateAfterKeyboardEvent = (
  current: ShortcutModifierState,
  event: Pick<KeyboardEvent, "type" | "key" | "metaKey" | "ctrlKey" | "altKey" | "shiftKey">,
): ShortcutModifierState => {
  const flag = MODIFIER_FLAGS[event.key];
  const next: ShortcutModifierState = flag
    ? { ...current, [flag]: event.type === "keydown" }
    : { metaKey: event.metaKey, ctrlKey: event.ctrlKey, altKey: event.altKey, shiftKey: event.shiftKey };
  return areShortcutModifierStatesEqual(current, next) ? current : next;
};
