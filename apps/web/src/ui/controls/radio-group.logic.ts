// Keyboard rules shared by the radio group and the toggle group.

export type MoveKey = "next" | "previous" | "first" | "last";

/** Which move a key asks for, given the axis keys in use and the text direction. */
export function moveOf(key: string, keys: { next: string[]; previous: string[] }): MoveKey | undefined {
  if (keys.next.includes(key)) return "next";
  if (keys.previous.includes(key)) return "previous";
  if (key === "Home") return "first";
  if (key === "End") return "last";
  return undefined;
}

/** The radio group's keys: down and the reading-forward arrow move forward. */
export function radioKeys(rtl: boolean) {
  return rtl
    ? { next: ["ArrowDown", "ArrowLeft"], previous: ["ArrowUp", "ArrowRight"] }
    : { next: ["ArrowDown", "ArrowRight"], previous: ["ArrowUp", "ArrowLeft"] };
}

export function moveIndex(move: MoveKey, current: number, count: number, loop: boolean): number {
  switch (move) {
    case "first":
      return 0;
    case "last":
      return count - 1;
    case "next":
      return current >= count - 1 ? (loop ? 0 : current) : current + 1;
    case "previous":
      return current <= 0 ? (loop ? count - 1 : current) : current - 1;
  }
}

/**
 * The radio that is the group's one tab stop: the checked one when the group has a value (none when no radio
 * has it), else the first enabled one.
 */
export function radioTabStop(radios: readonly { value: string; disabled: boolean }[], value: string | undefined): number {
  if (value !== undefined) return radios.findIndex((radio) => radio.value === value && !radio.disabled);
  return radios.findIndex((radio) => !radio.disabled);
}
