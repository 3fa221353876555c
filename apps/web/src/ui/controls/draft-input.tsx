import { createSignal, splitProps } from "solid-js";
import { chain } from "../popups/popup.tsx";
import { commitOnBlur, type DraftBuffer, shownText } from "./draft-input.logic.ts";
import { Input, type InputProps } from "./input.tsx";

export interface DraftInputProps extends Omit<InputProps, "value" | "onInput" | "onChange"> {
  /** The upstream text. */
  value: string;
  onCommit?: (value: string) => void;
}

/**
 * An input that commits only when editing ends (blur or Enter); upstream changes show while the field is not
 * being edited and never disturb an edit in progress.
 */
export function DraftInput(props: DraftInputProps) {
  const [local, rest] = splitProps(props, ["value", "onCommit", "onFocus", "onBlur", "onKeyDown"]);
  const [buffer, setBuffer] = createSignal<DraftBuffer>();
  return (
    <Input
      {...rest}
      value={shownText(buffer(), local.value)}
      onFocus={chain<FocusEvent>(local.onFocus, () => setBuffer(local.value))}
      onInput={(event) => setBuffer(event.currentTarget.value)}
      onBlur={chain<FocusEvent>(local.onBlur, () => {
        const committed = commitOnBlur(buffer(), local.value);
        setBuffer(undefined);
        if (committed !== undefined) local.onCommit?.(committed);
      })}
      onKeyDown={chain<KeyboardEvent>(local.onKeyDown, (event) => {
        if (event.key !== "Enter") return;
        event.preventDefault();
        (event.currentTarget as HTMLInputElement).blur();
      })}
    />
  );
}
