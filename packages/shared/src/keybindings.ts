import {
  MAX_KEYBINDINGS_COUNT,
  MAX_KEYBINDING_WHEN_LENGTH,
  MAX_WHEN_EXPRESSION_DEPTH,
  MODEL_PICKER_JUMP_KEYBINDING_COMMANDS,
  THREAD_JUMP_KEYBINDING_COMMANDS,
  type KeybindingRule,
  type KeybindingShortcut,
  type KeybindingWhenNode,
  type ResolvedKeybindingRule,
} from "@kavri/contracts";

const rule = (key: string, command: string, when?: string): KeybindingRule =>
  (when === undefined ? { key, command } : { key, command, when }) as KeybindingRule;

export const DEFAULT_KEYBINDINGS: ReadonlyArray<KeybindingRule> = [
  rule("mod+b", "sidebar.toggle"),
  rule("mod+j", "terminal.toggle"),
  rule("mod+alt+b", "rightPanel.toggle"),
  rule("mod+d", "terminal.split", "terminalFocus"),
  rule("mod+shift+d", "terminal.splitVertical", "terminalFocus"),
  rule("mod+n", "terminal.new", "terminalFocus"),
  rule("mod+w", "terminal.close", "terminalFocus"),
  rule("mod+d", "diff.toggle", "!terminalFocus"),
  rule("mod+shift+j", "preview.toggle"),
  rule("mod+r", "preview.refresh", "previewFocus"),
  rule("mod+l", "preview.focusUrl", "previewFocus"),
  rule("mod+=", "preview.zoomIn", "previewFocus"),
  rule("mod++", "preview.zoomIn", "previewFocus"),
  rule("mod+-", "preview.zoomOut", "previewFocus"),
  rule("mod+0", "preview.resetZoom", "previewFocus"),
  rule("mod+k", "commandPalette.toggle", "!terminalFocus"),
  rule("mod+p", "filePicker.toggle", "!terminalFocus"),
  rule("mod+shift+f", "projectSearch.toggle", "!terminalFocus"),
  rule("mod+alt+shift+t", "themeEditor.toggle"),
  rule("mod+s", "composer.stash", "!terminalFocus"),
  rule("mod+n", "chat.new", "!terminalFocus"),
  rule("mod+shift+o", "chat.new", "!terminalFocus"),
  rule("mod+shift+n", "chat.newLocal", "!terminalFocus"),
  rule("mod+shift+m", "modelPicker.toggle", "!terminalFocus"),
  rule("mod+o", "editor.openFavorite"),
  rule("mod+shift+[", "thread.previous"),
  rule("mod+shift+]", "thread.next"),
  ...THREAD_JUMP_KEYBINDING_COMMANDS.map((command, index) => rule(`mod+${index + 1}`, command)),
  ...MODEL_PICKER_JUMP_KEYBINDING_COMMANDS.map((command, index) => rule(`mod+${index + 1}`, command, "modelPickerOpen")),
];

export const parseKeybindingShortcut = (text: string): KeybindingShortcut | undefined => {
  // Blank text names no key; without this check it would read as the "+" key.
  if (text.trim() === "") return undefined;
  const pieces = text
    .toLowerCase()
    .split("+")
    .map((piece) => piece.trim());
  let removed = false;
  while (pieces.length > 0 && pieces[pieces.length - 1] === "") {
    pieces.pop();
    removed = true;
  }
  if (removed) pieces.push("+");
  if (pieces.length === 0 || pieces.some((piece) => piece === "")) return undefined;
  const shortcut = { metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, modKey: false };
  let key: string | undefined;
  for (const piece of pieces) {
    switch (piece) {
      case "cmd":
      case "meta":
        shortcut.metaKey = true;
        break;
      case "ctrl":
      case "control":
        shortcut.ctrlKey = true;
        break;
      case "shift":
        shortcut.shiftKey = true;
        break;
      case "alt":
      case "option":
        shortcut.altKey = true;
        break;
      case "mod":
        shortcut.modKey = true;
        break;
      default:
        if (key !== undefined) return undefined;
        key = piece;
    }
  }
  if (key === undefined) return undefined;
  const named = key === "space" ? " " : key === "esc" ? "escape" : key;
  return { key: named, ...shortcut } as KeybindingShortcut;
};

/** The key text of a shortcut, as keybindings.json holds it: mod, meta, ctrl, alt, shift, then the key ("space", "esc"). */
export const shortcutToKeybindingInput = (shortcut: KeybindingShortcut): string => {
  const tokens: string[] = [];
  if (shortcut.modKey) tokens.push("mod");
  if (shortcut.metaKey) tokens.push("meta");
  if (shortcut.ctrlKey) tokens.push("ctrl");
  if (shortcut.altKey) tokens.push("alt");
  if (shortcut.shiftKey) tokens.push("shift");
  tokens.push(shortcut.key === " " ? "space" : shortcut.key === "escape" ? "esc" : shortcut.key);
  return tokens.join("+");
};

type Token = "&&" | "||" | "!" | "(" | ")" | { readonly name: string };

const tokenize = (text: string): Array<Token> | undefined => {
  const tokens: Array<Token> = [];
  let index = 0;
  while (index < text.length) {
    const rest = text.slice(index);
    const space = /^\s+/.exec(rest);
    if (space) {
      index += space[0].length;
      continue;
    }
    if (rest.startsWith("&&") || rest.startsWith("||")) {
      tokens.push(rest.slice(0, 2) as Token);
      index += 2;
      continue;
    }
    if (rest[0] === "!" || rest[0] === "(" || rest[0] === ")") {
      tokens.push(rest[0] as Token);
      index += 1;
      continue;
    }
    const identifier = /^[A-Za-z_][A-Za-z0-9_.-]*/.exec(rest);
    if (!identifier) return undefined;
    tokens.push({ name: identifier[0] });
    index += identifier[0].length;
  }
  return tokens.length > 0 ? tokens : undefined;
};

type Pending = "(" | "!" | "&&" | "||";

/**
 * Operator precedence over explicit stacks, so that no text nests the call stack: the trees, and the
 * refusals, of recursive descent over or ("||"), and ("&&"), unary ("!"*) and primary (a name, or "(" or ")"),
 * both operators folding to the left. A text longer than MAX_KEYBINDING_WHEN_LENGTH is refused before it is
 * read, so a tree is never deeper than that.
 */
export const parseKeybindingWhenExpression = (text: string): KeybindingWhenNode | undefined => {
  if (text.length > MAX_KEYBINDING_WHEN_LENGTH) return undefined;
  const tokens = tokenize(text);
  if (!tokens) return undefined;
  const pending: Array<Pending> = [];
  const operands: Array<KeybindingWhenNode> = [];
  let expectingOperand = true;
  let depth = 0;
  let negationsInRow = 0;
  const reduce = () => {
    const op = pending.pop()!;
    const right = operands.pop()!;
    if (op === "!") operands.push({ type: "not", node: right });
    else operands.push({ type: op === "&&" ? "and" : "or", left: operands.pop()!, right });
  };
  // An operand is complete: the "!" right before it apply to it.
  const operandDone = () => {
    while (pending.at(-1) === "!") reduce();
    negationsInRow = 0;
    expectingOperand = false;
  };
  for (const token of tokens) {
    if (expectingOperand) {
      if (typeof token === "object") {
        operands.push({ type: "identifier", name: token.name });
        operandDone();
      } else if (token === "!") {
        if (++negationsInRow > MAX_WHEN_EXPRESSION_DEPTH) return undefined;
        pending.push("!");
      } else if (token === "(") {
        if (++depth > MAX_WHEN_EXPRESSION_DEPTH) return undefined;
        negationsInRow = 0;
        pending.push("(");
      } else {
        return undefined;
      }
    } else if (token === "&&" || token === "||") {
      // Left folding: what is pending of the same or a tighter operator is complete.
      while (pending.at(-1) === "&&" || (token === "||" && pending.at(-1) === "||")) reduce();
      pending.push(token);
      expectingOperand = true;
    } else if (token === ")") {
      while (pending.length > 0 && pending.at(-1) !== "(") reduce();
      if (pending.length === 0) return undefined;
      pending.pop();
      depth--;
      operandDone();
    } else {
      return undefined;
    }
  }
  if (expectingOperand) return undefined;
  while (pending.length > 0) {
    if (pending.at(-1) === "(") return undefined;
    reduce();
  }
  return operands[0];
};

export const compileResolvedKeybindingRule = (input: KeybindingRule): ResolvedKeybindingRule | undefined => {
  const shortcut = parseKeybindingShortcut(input.key);
  if (!shortcut) return undefined;
  if (input.when === undefined) return { command: input.command, shortcut };
  const whenAst = parseKeybindingWhenExpression(input.when);
  return whenAst ? { command: input.command, shortcut, whenAst } : undefined;
};

export const compileResolvedKeybindingsConfig = (rules: ReadonlyArray<KeybindingRule>): Array<ResolvedKeybindingRule> =>
  rules
    .flatMap((item) => {
      const compiled = compileResolvedKeybindingRule(item);
      return compiled ? [compiled] : [];
    })
    .slice(-MAX_KEYBINDINGS_COUNT);

export const DEFAULT_RESOLVED_KEYBINDINGS: ReadonlyArray<ResolvedKeybindingRule> =
  compileResolvedKeybindingsConfig(DEFAULT_KEYBINDINGS);

/** The state a `when` clause is read against; a name the context does not hold counts as false. */
export type KeybindingContext = Readonly<Record<string, boolean | undefined>>;

export const evaluateKeybindingWhen = (node: KeybindingWhenNode, context: KeybindingContext): boolean => {
  switch (node.type) {
    case "identifier":
      return context[node.name] === true;
    case "not":
      return !evaluateKeybindingWhen(node.node, context);
    case "and":
      return evaluateKeybindingWhen(node.left, context) && evaluateKeybindingWhen(node.right, context);
    case "or":
      return evaluateKeybindingWhen(node.left, context) || evaluateKeybindingWhen(node.right, context);
  }
};

/** A Mac (or other Apple platform): "mod" is Command there and Ctrl elsewhere. */
export const isMacPlatform = (platform: string): boolean => /mac|iphone|ipad|ipod/i.test(platform);

/** The page's platform string (empty outside a browser). */
export const currentPlatform = (): string => (typeof navigator === "undefined" ? "" : navigator.platform);

/** The modifier state alone, as held while no key is pressed. */
export interface ShortcutModifierState {
  readonly metaKey: boolean;
  readonly ctrlKey: boolean;
  readonly shiftKey: boolean;
  readonly altKey: boolean;
}

/** The fields of a keyboard event that matching reads. */
export interface ShortcutEventLike extends ShortcutModifierState {
  readonly type?: string | undefined;
  readonly code?: string | undefined;
  readonly key: string;
}
export type KeybindingKeyEvent = ShortcutEventLike;

export interface ShortcutMatchOptions {
  readonly platform?: string | undefined;
  readonly context?: KeybindingContext | undefined;
}

const BASE_CONTEXT: KeybindingContext = { terminalFocus: false, terminalOpen: false, previewFocus: false, previewOpen: false };

const resolveOptions = (options: ShortcutMatchOptions | string | undefined): { platform: string; context: KeybindingContext } => {
  if (typeof options === "string") return { platform: options, context: BASE_CONTEXT };
  return {
    platform: options?.platform ?? currentPlatform(),
    context: options?.context ? { ...BASE_CONTEXT, ...options.context } : BASE_CONTEXT,
  };
};

const CODE_ALIASES: Readonly<Record<string, string>> = { BracketLeft: "[", BracketRight: "]" };

/** The key tokens an event can match: the produced character and, for letters, brackets and digits, the physical key. */
const eventKeys = (event: ShortcutEventLike): ReadonlyArray<string> => {
  const produced = event.key.toLowerCase();
  const keys = [produced === "esc" ? "escape" : produced];
  const code = event.code ?? "";
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) keys.push(letter[1]!.toLowerCase());
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) keys.push(digit[1]!);
  const alias = CODE_ALIASES[code];
  if (alias !== undefined) keys.push(alias);
  return keys;
};

const expectedModifiers = (shortcut: KeybindingShortcut, mac: boolean): ShortcutModifierState => ({
  metaKey: shortcut.metaKey || (shortcut.modKey && mac),
  ctrlKey: shortcut.ctrlKey || (shortcut.modKey && !mac),
  shiftKey: shortcut.shiftKey,
  altKey: shortcut.altKey,
});

const modifiersEqual = (held: ShortcutModifierState, expected: ShortcutModifierState): boolean =>
  held.metaKey === expected.metaKey && held.ctrlKey === expected.ctrlKey && held.shiftKey === expected.shiftKey && held.altKey === expected.altKey;

/** Every modifier must match exactly; the key matches by the produced character or by the physical key. */
export const keybindingShortcutMatches = (shortcut: KeybindingShortcut, event: ShortcutEventLike, platform: string = currentPlatform()): boolean =>
  modifiersEqual(event, expectedModifiers(shortcut, isMacPlatform(platform))) && eventKeys(event).includes(shortcut.key);

const whenHolds = (item: ResolvedKeybindingRule, context: KeybindingContext): boolean =>
  item.whenAst === undefined || evaluateKeybindingWhen(item.whenAst, context);

/** The command of the last rule whose condition holds and whose shortcut matches; later rules override earlier ones. */
export const resolveShortcutCommand = (
  event: ShortcutEventLike,
  keybindings: ReadonlyArray<ResolvedKeybindingRule>,
  options?: ShortcutMatchOptions,
): string | null => {
  const { platform, context } = resolveOptions(options);
  for (let index = keybindings.length - 1; index >= 0; index--) {
    const item = keybindings[index]!;
    if (!whenHolds(item, context) || !keybindingShortcutMatches(item.shortcut, event, platform)) continue;
    return item.command;
  }
  return null;
};

/**
 * The shortcut a command currently owns: a chord claimed by a later rule shadows every earlier rule on it, so a
 * command whose only chord was taken over has no shortcut (and no label) even though its rule is still listed.
 */
export const effectiveShortcutForCommand = (
  keybindings: ReadonlyArray<ResolvedKeybindingRule>,
  command: string,
  options?: ShortcutMatchOptions | string,
): KeybindingShortcut | null => {
  const { platform, context } = resolveOptions(options);
  const mac = isMacPlatform(platform);
  const claimed = new Set<string>();
  for (let index = keybindings.length - 1; index >= 0; index--) {
    const item = keybindings[index]!;
    if (!whenHolds(item, context)) continue;
    const held = expectedModifiers(item.shortcut, mac);
    const chord = [item.shortcut.key, held.metaKey ? "meta" : "", held.ctrlKey ? "ctrl" : "", held.shiftKey ? "shift" : "", held.altKey ? "alt" : ""].join("|");
    if (claimed.has(chord)) continue;
    claimed.add(chord);
    if (item.command === command) return item.shortcut;
  }
  return null;
};

const KEY_LABELS: Readonly<Record<string, string>> = {
  " ": "Space",
  escape: "Esc",
  arrowup: "Up",
  arrowdown: "Down",
  arrowleft: "Left",
  arrowright: "Right",
};

const keyLabel = (key: string): string =>
  KEY_LABELS[key] ?? (key.length === 1 ? key.toUpperCase() : key.charAt(0).toUpperCase() + key.slice(1));

/** "⌥⇧⌘T" on a Mac (Control, Option, Shift, Command glyphs), "Ctrl+Alt+Shift+T" elsewhere. */
export const formatShortcutLabel = (shortcut: KeybindingShortcut, platform: string = currentPlatform()): string => {
  const key = keyLabel(shortcut.key);
  if (isMacPlatform(platform)) {
    const glyphs = [
      shortcut.ctrlKey ? "\u2303" : "",
      shortcut.altKey ? "\u2325" : "",
      shortcut.shiftKey ? "\u21e7" : "",
      shortcut.metaKey || shortcut.modKey ? "\u2318" : "",
    ];
    return `${glyphs.join("")}${key}`;
  }
  const parts: string[] = [];
  if (shortcut.ctrlKey || shortcut.modKey) parts.push("Ctrl");
  if (shortcut.altKey) parts.push("Alt");
  if (shortcut.shiftKey) parts.push("Shift");
  if (shortcut.metaKey) parts.push("Meta");
  parts.push(key);
  return parts.join("+");
};

/** The label of the shortcut the command currently owns, or null (options may be a bare platform text). */
export const shortcutLabelForCommand = (
  keybindings: ReadonlyArray<ResolvedKeybindingRule>,
  command: string,
  options?: ShortcutMatchOptions | string,
): string | null => {
  const shortcut = effectiveShortcutForCommand(keybindings, command, options);
  return shortcut === null ? null : formatShortcutLabel(shortcut, resolveOptions(options).platform);
};

// Number-key jumps: thread rows in the sidebar, model rows in the open model picker.

const jumpCommandForIndex = (commands: ReadonlyArray<string>, index: number): string | null =>
  Number.isInteger(index) && index >= 0 && index < commands.length ? commands[index]! : null;

const jumpIndexFromCommand = (commands: ReadonlyArray<string>, command: string | null): number | null => {
  const index = command === null ? -1 : commands.indexOf(command);
  return index < 0 ? null : index;
};

export const THREAD_JUMP_COUNT = THREAD_JUMP_KEYBINDING_COMMANDS.length;

/** "thread.jump.1" for index 0 up to "thread.jump.9" for index 8; null outside. */
export const threadJumpCommandForIndex = (index: number): string | null => jumpCommandForIndex(THREAD_JUMP_KEYBINDING_COMMANDS, index);
export const threadJumpIndexFromCommand = (command: string | null): number | null => jumpIndexFromCommand(THREAD_JUMP_KEYBINDING_COMMANDS, command);
export const modelPickerJumpCommandForIndex = (index: number): string | null => jumpCommandForIndex(MODEL_PICKER_JUMP_KEYBINDING_COMMANDS, index);
export const modelPickerJumpIndexFromCommand = (command: string | null): number | null =>
  jumpIndexFromCommand(MODEL_PICKER_JUMP_KEYBINDING_COMMANDS, command);

export const threadTraversalDirectionFromCommand = (command: string | null): "previous" | "next" | null =>
  command === "thread.previous" ? "previous" : command === "thread.next" ? "next" : null;

/** Whether the held modifiers are exactly those of one of the jump commands' effective shortcuts. */
const showJumpHints = (
  commands: ReadonlyArray<string>,
  held: ShortcutModifierState,
  keybindings: ReadonlyArray<ResolvedKeybindingRule>,
  options: ShortcutMatchOptions | undefined,
): boolean => {
  const { platform } = resolveOptions(options);
  const mac = isMacPlatform(platform);
  return commands.some((command) => {
    const shortcut = effectiveShortcutForCommand(keybindings, command, options);
    return shortcut !== null && modifiersEqual(held, expectedModifiers(shortcut, mac));
  });
};

export const shouldShowThreadJumpHintsForModifiers = (
  held: ShortcutModifierState,
  keybindings: ReadonlyArray<ResolvedKeybindingRule>,
  options?: ShortcutMatchOptions,
): boolean => showJumpHints(THREAD_JUMP_KEYBINDING_COMMANDS, held, keybindings, options);

export const shouldShowThreadJumpHints = (
  event: ShortcutEventLike,
  keybindings: ReadonlyArray<ResolvedKeybindingRule>,
  options?: ShortcutMatchOptions,
): boolean => showJumpHints(THREAD_JUMP_KEYBINDING_COMMANDS, event, keybindings, options);

export const shouldShowModelPickerJumpHints = (
  event: ShortcutModifierState,
  keybindings: ReadonlyArray<ResolvedKeybindingRule>,
  options?: ShortcutMatchOptions,
): boolean => showJumpHints(MODEL_PICKER_JUMP_KEYBINDING_COMMANDS, event, keybindings, options);

// One predicate per fixed command; each is true exactly when the resolver picks that command.

type ShortcutPredicate = (event: ShortcutEventLike, keybindings: ReadonlyArray<ResolvedKeybindingRule>, options?: ShortcutMatchOptions) => boolean;

const commandPredicate =
  (command: string): ShortcutPredicate =>
  (event, keybindings, options) =>
    resolveShortcutCommand(event, keybindings, options) === command;

export const isTerminalToggleShortcut = commandPredicate("terminal.toggle");
export const isTerminalSplitShortcut = commandPredicate("terminal.split");
export const isTerminalSplitVerticalShortcut = commandPredicate("terminal.splitVertical");
export const isTerminalNewShortcut = commandPredicate("terminal.new");
export const isTerminalCloseShortcut = commandPredicate("terminal.close");
export const isDiffToggleShortcut = commandPredicate("diff.toggle");
export const isChatNewShortcut = commandPredicate("chat.new");
export const isChatNewLocalShortcut = commandPredicate("chat.newLocal");
export const isOpenFavoriteEditorShortcut = commandPredicate("editor.openFavorite");

// The terminal's fixed readline keys; they are not configurable and answer key presses only.

export const TERMINAL_WORD_BACKWARD = "\u001bb";
export const TERMINAL_WORD_FORWARD = "\u001bf";
export const TERMINAL_LINE_START = "\u0001";
export const TERMINAL_LINE_END = "\u0005";
export const TERMINAL_DELETE_TO_LINE_START = "\u0015";

const isKeyPress = (event: ShortcutEventLike): boolean => event.type === undefined || event.type === "keydown";

/** Ctrl+L on every platform; Command+K on a Mac too. */
export const isTerminalClearShortcut = (event: ShortcutEventLike, platform: string = currentPlatform()): boolean => {
  if (!isKeyPress(event)) return false;
  const key = event.key.toLowerCase();
  if (key === "l" && event.ctrlKey && !event.metaKey && !event.altKey && !event.shiftKey) return true;
  return isMacPlatform(platform) && key === "k" && event.metaKey && !event.ctrlKey && !event.altKey && !event.shiftKey;
};

/** Command+Backspace deletes to the line start on a Mac; nothing elsewhere. */
export const terminalDeleteShortcutData = (event: ShortcutEventLike, platform: string = currentPlatform()): string | null =>
  isKeyPress(event) &&
  isMacPlatform(platform) &&
  event.key.toLowerCase() === "backspace" &&
  event.metaKey &&
  !event.ctrlKey &&
  !event.altKey &&
  !event.shiftKey
    ? TERMINAL_DELETE_TO_LINE_START
    : null;

/** Word moves (Option on a Mac, Ctrl or Alt elsewhere) and line start/end (Command on a Mac); never with Shift. */
export const terminalNavigationShortcutData = (event: ShortcutEventLike, platform: string = currentPlatform()): string | null => {
  if (!isKeyPress(event) || event.shiftKey) return null;
  const key = event.key.toLowerCase();
  if (key !== "arrowleft" && key !== "arrowright") return null;
  const left = key === "arrowleft";
  if (isMacPlatform(platform)) {
    if (event.altKey && !event.metaKey && !event.ctrlKey) return left ? TERMINAL_WORD_BACKWARD : TERMINAL_WORD_FORWARD;
    if (event.metaKey && !event.altKey && !event.ctrlKey) return left ? TERMINAL_LINE_START : TERMINAL_LINE_END;
    return null;
  }
  if ((event.ctrlKey && !event.metaKey && !event.altKey) || (event.altKey && !event.metaKey && !event.ctrlKey)) {
    return left ? TERMINAL_WORD_BACKWARD : TERMINAL_WORD_FORWARD;
  }
  return null;
};
