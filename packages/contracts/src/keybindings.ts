import { Schema } from "effect";
import { ForwardCompatibleArray, TrimmedString } from "./baseSchemas.ts";
import { lazyValue } from "./lazyValue.ts";

export const MAX_KEYBINDING_VALUE_LENGTH = 64;
export const MAX_KEYBINDING_WHEN_LENGTH = 256;
export const MAX_WHEN_EXPRESSION_DEPTH = 64;
export const MAX_SCRIPT_ID_LENGTH = 24;
export const MAX_KEYBINDINGS_COUNT = 256;

const digits = ["1", "2", "3", "4", "5", "6", "7", "8", "9"] as const;
type Digit = (typeof digits)[number];

export const THREAD_JUMP_KEYBINDING_COMMANDS = digits.map((d) => `thread.jump.${d}` as const) as ReadonlyArray<
  `thread.jump.${Digit}`
>;
export const MODEL_PICKER_JUMP_KEYBINDING_COMMANDS = digits.map(
  (d) => `modelPicker.jump.${d}` as const,
) as ReadonlyArray<`modelPicker.jump.${Digit}`>;
export const THREAD_KEYBINDING_COMMANDS = [
  "thread.previous",
  "thread.next",
  ...THREAD_JUMP_KEYBINDING_COMMANDS,
] as const;
export const MODEL_PICKER_KEYBINDING_COMMANDS = ["modelPicker.toggle", ...MODEL_PICKER_JUMP_KEYBINDING_COMMANDS] as const;

/** The fixed command names, in declaration order. */
export const STATIC_KEYBINDING_COMMANDS = [
  "sidebar.toggle",
  "terminal.toggle",
  "terminal.split",
  "terminal.splitVertical",
  "terminal.new",
  "terminal.close",
  "rightPanel.toggle",
  "diff.toggle",
  "preview.toggle",
  "preview.refresh",
  "preview.focusUrl",
  "preview.zoomIn",
  "preview.zoomOut",
  "preview.resetZoom",
  "commandPalette.toggle",
  "filePicker.toggle",
  "projectSearch.toggle",
  "themeEditor.toggle",
  "composer.stash",
  "chat.new",
  "chat.newLocal",
  "editor.openFavorite",
  ...MODEL_PICKER_KEYBINDING_COMMANDS,
  ...THREAD_KEYBINDING_COMMANDS,
] as const;
export type StaticKeybindingCommand = (typeof STATIC_KEYBINDING_COMMANDS)[number];

const SCRIPT_COMMAND_PATTERN = new RegExp(`^script\\.[a-z0-9][a-z0-9-]{0,${MAX_SCRIPT_ID_LENGTH - 1}}\\.run$`);

/** "script.<id>.run" runs the project script of that id. */
export const ScriptKeybindingCommand = Schema.String.pipe(
  Schema.filter((text): text is `script.${string}.run` => SCRIPT_COMMAND_PATTERN.test(text), {
    message: () => "must be script.<id>.run with a lower-case script id of 1 to 24 characters",
  }),
).annotations({ identifier: "ScriptKeybindingCommand" });

export const KeybindingCommand = lazyValue(() => Schema.Union(
  Schema.Literal(...STATIC_KEYBINDING_COMMANDS),
  ScriptKeybindingCommand,
).annotations({ identifier: "KeybindingCommand" }));
export type KeybindingCommand = typeof KeybindingCommand.Type;

export const scriptKeybindingCommand = (scriptId: string): `script.${string}.run` => `script.${scriptId}.run`;

export const KeybindingValue = TrimmedString.pipe(
  Schema.minLength(1),
  Schema.maxLength(MAX_KEYBINDING_VALUE_LENGTH),
).annotations({ identifier: "KeybindingValue" });
export type KeybindingValue = typeof KeybindingValue.Type;

export const KeybindingWhen = TrimmedString.pipe(
  Schema.minLength(1),
  Schema.maxLength(MAX_KEYBINDING_WHEN_LENGTH),
).annotations({ identifier: "KeybindingWhen" });
export type KeybindingWhen = typeof KeybindingWhen.Type;

export const KeybindingRule = lazyValue(() => Schema.Struct({
  key: KeybindingValue,
  command: KeybindingCommand,
  when: Schema.optionalWith(KeybindingWhen, { exact: true }),
}).annotations({ identifier: "KeybindingRule" }));
export type KeybindingRule = typeof KeybindingRule.Type;

export const KeybindingsConfig = lazyValue(() => Schema.Array(KeybindingRule).pipe(Schema.maxItems(MAX_KEYBINDINGS_COUNT)).annotations({
  identifier: "KeybindingsConfig",
}));
export type KeybindingsConfig = typeof KeybindingsConfig.Type;

export const KeybindingShortcut = lazyValue(() => Schema.Struct({
  key: KeybindingValue,
  metaKey: Schema.Boolean,
  ctrlKey: Schema.Boolean,
  shiftKey: Schema.Boolean,
  altKey: Schema.Boolean,
  modKey: Schema.Boolean,
}).annotations({ identifier: "KeybindingShortcut" }));
export type KeybindingShortcut = typeof KeybindingShortcut.Type;

export type KeybindingWhenNode =
  | { readonly type: "identifier"; readonly name: string }
  | { readonly type: "not"; readonly node: KeybindingWhenNode }
  | { readonly type: "and"; readonly left: KeybindingWhenNode; readonly right: KeybindingWhenNode }
  | { readonly type: "or"; readonly left: KeybindingWhenNode; readonly right: KeybindingWhenNode };

const whenNode = Schema.suspend((): Schema.Schema<KeybindingWhenNode> => KeybindingWhenNode);
export const KeybindingWhenNode: Schema.Schema<KeybindingWhenNode> = lazyValue(() => Schema.Union(
  Schema.Struct({ type: Schema.Literal("identifier"), name: Schema.String.pipe(Schema.minLength(1)) }),
  Schema.Struct({ type: Schema.Literal("not"), node: whenNode }),
  Schema.Struct({ type: Schema.Literal("and"), left: whenNode, right: whenNode }),
  Schema.Struct({ type: Schema.Literal("or"), left: whenNode, right: whenNode }),
).annotations({ identifier: "KeybindingWhenNode" }));

export const ResolvedKeybindingRule = lazyValue(() => Schema.Struct({
  command: KeybindingCommand,
  shortcut: KeybindingShortcut,
  whenAst: Schema.optionalWith(KeybindingWhenNode, { exact: true }),
}).annotations({ identifier: "ResolvedKeybindingRule" }));
export type ResolvedKeybindingRule = typeof ResolvedKeybindingRule.Type;

/** A newer server's rule that this client cannot read is dropped, not the whole configuration. */
export const ResolvedKeybindingsConfig = lazyValue(() => ForwardCompatibleArray(ResolvedKeybindingRule)
  .pipe(Schema.maxItems(MAX_KEYBINDINGS_COUNT))
  .annotations({ identifier: "ResolvedKeybindingsConfig" }));
export type ResolvedKeybindingsConfig = typeof ResolvedKeybindingsConfig.Type;

export class KeybindingsConfigError extends Schema.TaggedError<KeybindingsConfigError>()(
  "KeybindingsConfigParseError",
  { configPath: Schema.String, detail: Schema.String, cause: Schema.optionalWith(Schema.Unknown, { exact: true }) },
) {
  override get message() {
    return `Unable to parse keybindings config at ${this.configPath}: ${this.detail}`;
  }
}
