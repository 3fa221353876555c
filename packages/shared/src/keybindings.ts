import {
  MAX_KEYBINDINGS_COUNT,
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

export const parseKeybindingWhenExpression = (text: string): KeybindingWhenNode | undefined => {
  const tokens = tokenize(text);
  if (!tokens) return undefined;
  let position = 0;
  const fail = (): never => {
    throw new SyntaxError("invalid condition");
  };
  const or = (depth: number): KeybindingWhenNode => {
    let left = and(depth);
    while (tokens[position] === "||") {
      position++;
      left = { type: "or", left, right: and(depth) };
    }
    return left;
  };
  const and = (depth: number): KeybindingWhenNode => {
    let left = unary(depth);
    while (tokens[position] === "&&") {
      position++;
      left = { type: "and", left, right: unary(depth) };
    }
    return left;
  };
  const unary = (depth: number): KeybindingWhenNode => {
    let nots = 0;
    while (tokens[position] === "!") {
      position++;
      if (++nots > MAX_WHEN_EXPRESSION_DEPTH) fail();
    }
    let node = primary(depth);
    for (let index = 0; index < nots; index++) node = { type: "not", node };
    return node;
  };
  const primary = (depth: number): KeybindingWhenNode => {
    const token = tokens[position];
    if (typeof token === "object") {
      position++;
      return { type: "identifier", name: token.name };
    }
    if (token !== "(") return fail();
    if (depth + 1 > MAX_WHEN_EXPRESSION_DEPTH) fail();
    position++;
    const inner = or(depth + 1);
    if (tokens[position] !== ")") fail();
    position++;
    return inner;
  };
  try {
    const tree = or(0);
    return position === tokens.length ? tree : undefined;
  } catch {
    return undefined;
  }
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

const isApplePlatform = (platform: string): boolean => /mac|iphone|ipad|ipod/i.test(platform);

const currentPlatform = (): string => (typeof navigator === "undefined" ? "" : navigator.platform);

export interface KeybindingKeyEvent {
  readonly key: string;
  readonly metaKey: boolean;
  readonly ctrlKey: boolean;
  readonly shiftKey: boolean;
  readonly altKey: boolean;
}

/** "mod" is Command on Apple platforms and Control elsewhere; every modifier must match exactly. */
export const keybindingShortcutMatches = (shortcut: KeybindingShortcut, event: KeybindingKeyEvent, platform: string = currentPlatform()): boolean => {
  const apple = isApplePlatform(platform);
  const meta = shortcut.metaKey || (shortcut.modKey && apple);
  const ctrl = shortcut.ctrlKey || (shortcut.modKey && !apple);
  if (event.metaKey !== meta || event.ctrlKey !== ctrl || event.shiftKey !== shortcut.shiftKey || event.altKey !== shortcut.altKey) return false;
  const key = event.key.toLowerCase();
  return key === shortcut.key || (key === "esc" && shortcut.key === "escape");
};

/** The command of the last rule whose shortcut matches the event and whose condition holds; later rules override. */
export const resolveShortcutCommand = (
  event: KeybindingKeyEvent,
  keybindings: ReadonlyArray<ResolvedKeybindingRule>,
  options: { readonly context: KeybindingContext; readonly platform?: string },
): string | null => {
  for (let index = keybindings.length - 1; index >= 0; index--) {
    const item = keybindings[index]!;
    if (!keybindingShortcutMatches(item.shortcut, event, options.platform)) continue;
    if (item.whenAst && !evaluateKeybindingWhen(item.whenAst, options.context)) continue;
    return item.command;
  }
  return null;
};

const KEY_NAMES: Readonly<Record<string, string>> = {
  " ": "Space",
  escape: "Esc",
  enter: "Enter",
  tab: "Tab",
  backspace: "Backspace",
  delete: "Delete",
  arrowup: "↑",
  arrowdown: "↓",
  arrowleft: "←",
  arrowright: "→",
};

/** How the platform writes a shortcut: "⌘S" on Apple platforms, "Ctrl+S" elsewhere. */
export const formatKeybindingShortcut = (shortcut: KeybindingShortcut, platform: string = currentPlatform()): string => {
  const key = KEY_NAMES[shortcut.key] ?? (shortcut.key.length === 1 ? shortcut.key.toUpperCase() : shortcut.key[0]!.toUpperCase() + shortcut.key.slice(1));
  if (isApplePlatform(platform)) {
    const ctrl = shortcut.ctrlKey ? "⌃" : "";
    const alt = shortcut.altKey ? "⌥" : "";
    const shift = shortcut.shiftKey ? "⇧" : "";
    const cmd = shortcut.metaKey || shortcut.modKey ? "⌘" : "";
    return `${ctrl}${alt}${shift}${cmd}${key}`;
  }
  const parts: string[] = [];
  if (shortcut.ctrlKey || shortcut.modKey) parts.push("Ctrl");
  if (shortcut.metaKey) parts.push("Meta");
  if (shortcut.altKey) parts.push("Alt");
  if (shortcut.shiftKey) parts.push("Shift");
  parts.push(key);
  return parts.join("+");
};

/** The label of the binding that currently runs `command` (the last rule for it), or null when it has none. */
export const shortcutLabelForCommand = (
  keybindings: ReadonlyArray<ResolvedKeybindingRule>,
  command: string,
  options: { readonly context?: KeybindingContext; readonly platform?: string } = {},
): string | null => {
  for (let index = keybindings.length - 1; index >= 0; index--) {
    const item = keybindings[index]!;
    if (item.command !== command) continue;
    if (options.context && item.whenAst && !evaluateKeybindingWhen(item.whenAst, options.context)) continue;
    return formatKeybindingShortcut(item.shortcut, options.platform);
  }
  return null;
};
