import { Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import {
  KeybindingsConfig,
  KeybindingsConfigError,
  MODEL_PICKER_KEYBINDING_COMMANDS,
  ResolvedKeybindingsConfig,
  STATIC_KEYBINDING_COMMANDS,
  THREAD_KEYBINDING_COMMANDS,
} from "./keybindings.ts";

const rules = (count: number) => Array.from({ length: count }, (_, i) => ({ key: `mod+${i}`, command: "chat.new" }));
const shortcut = { key: "k", metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, modKey: true };

describe("keybindings", () => {
  it("knows 43 fixed commands, with the thread and picker subsets", () => {
    expect(STATIC_KEYBINDING_COMMANDS).toHaveLength(43);
    expect(new Set(STATIC_KEYBINDING_COMMANDS).size).toBe(43);
    expect(THREAD_KEYBINDING_COMMANDS.slice(0, 3)).toEqual(["thread.previous", "thread.next", "thread.jump.1"]);
    expect(MODEL_PICKER_KEYBINDING_COMMANDS.at(-1)).toBe("modelPicker.jump.9");
  });

  it.each([
    [256, true],
    [257, false],
  ])("a configuration of %i rules decodes: %s", (count, ok) => {
    expect(Either.isRight(Schema.decodeUnknownEither(KeybindingsConfig)(rules(count)))).toBe(ok);
  });

  it("caps the resolved configuration at 256 rules after dropping unknown ones", () => {
    const resolved = Array.from({ length: 257 }, () => ({ command: "chat.new", shortcut }));
    expect(Either.isLeft(Schema.decodeUnknownEither(ResolvedKeybindingsConfig)(resolved))).toBe(true);
    const withUnknown = [...resolved.slice(1), { command: "rocket.launch", shortcut }];
    expect(Schema.decodeUnknownSync(ResolvedKeybindingsConfig)(withUnknown)).toHaveLength(256);
  });

  it("tells a parse failure with its path and detail", () => {
    const error = new KeybindingsConfigError({ configPath: "/home/u/keybindings.json", detail: "expected array" });
    expect(error.message).toBe("Unable to parse keybindings config at /home/u/keybindings.json: expected array");
    expect(error._tag).toBe("KeybindingsConfigParseError");
  });
});
