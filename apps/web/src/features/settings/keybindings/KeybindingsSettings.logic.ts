// The keybindings table's rules: rows with origin, default and conflicts, command labels, the when-variable
// catalogue, recording a chord from a key press, shortcut pills and the inputs sent to the server.
import type { KeybindingCommand, KeybindingWhenNode, ResolvedKeybindingRule } from "@kavri/contracts";
import { DEFAULT_RESOLVED_KEYBINDINGS, isMacPlatform, parseKeybindingWhenExpression, shortcutToKeybindingInput } from "@kavri/shared/keybindings";

export { shortcutToKeybindingInput };

export type KeybindingSource = "Default" | "Custom" | "Project";

export interface KeybindingRow {
  readonly id: string;
  readonly command: KeybindingCommand;
  readonly key: string;
  readonly when: string;
  readonly source: KeybindingSource;
  readonly defaultKey: string | null;
  readonly defaultWhen: string;
  readonly binding: ResolvedKeybindingRule;
  readonly conflicts: ReadonlyArray<string>;
}

export interface KeybindingTarget {
  readonly key: string;
  readonly command: KeybindingCommand;
  readonly when?: string;
}

export interface KeybindingUpsertInput extends KeybindingTarget {
  readonly replace?: KeybindingTarget;
}

const operandText = (node: KeybindingWhenNode): string =>
  node.type === "and" || node.type === "or" ? `(${whenAstToExpression(node)})` : whenAstToExpression(node);

/** The expression text of a clause; no clause is the empty text. */
export const whenAstToExpression = (node: KeybindingWhenNode | undefined): string => {
  if (!node) return "";
  switch (node.type) {
    case "identifier":
      return node.name;
    case "not":
      return `!${operandText(node.node)}`;
    case "and":
      return `${operandText(node.left)} && ${operandText(node.right)}`;
    case "or":
      return `${operandText(node.left)} || ${operandText(node.right)}`;
  }
};

const collectIdentifiers = (node: KeybindingWhenNode | undefined, into: Set<string>): Set<string> => {
  if (!node) return into;
  if (node.type === "identifier") into.add(node.name);
  else if (node.type === "not") collectIdentifiers(node.node, into);
  else {
    collectIdentifiers(node.left, into);
    collectIdentifiers(node.right, into);
  }
  return into;
};

const CORE_WHEN_VARIABLES = ["terminalFocus", "terminalOpen", "true", "false"] as const;

const WHEN_VARIABLES: ReadonlySet<string> = (() => {
  const variables = new Set<string>(CORE_WHEN_VARIABLES);
  for (const rule of DEFAULT_RESOLVED_KEYBINDINGS) collectIdentifiers(rule.whenAst, variables);
  return variables;
})();

/** The variable a new condition starts with: the first known one that is not a constant. */
export const DEFAULT_WHEN_VARIABLE: string = [...WHEN_VARIABLES].find((name) => name !== "true" && name !== "false") ?? "terminalFocus";

export const isKnownWhenVariable = (name: string): boolean => WHEN_VARIABLES.has(name);

export const buildWhenVariableOptions = (): ReadonlyArray<string> => {
  const core: ReadonlyArray<string> = CORE_WHEN_VARIABLES;
  const rest = [...WHEN_VARIABLES].filter((name) => !core.includes(name)).sort((a, b) => a.localeCompare(b));
  return [...core, ...rest];
};

/** The choice list of a variable select; a current value outside the list is offered first. */
export const whenVariableSelectOptions = (options: ReadonlyArray<string>, current: string): ReadonlyArray<string> =>
  current === "" || options.includes(current) ? options : [current, ...options];

export const unknownWhenVariables = (node: KeybindingWhenNode | undefined): ReadonlyArray<string> =>
  [...collectIdentifiers(node, new Set())].filter((name) => !isKnownWhenVariable(name)).sort();

export const WHEN_PARSE_MESSAGE = "Use variables with !, &&, ||, and parentheses.";

export type WhenExpressionDraft =
  | { readonly valid: true; readonly node: KeybindingWhenNode | undefined }
  | { readonly valid: false; readonly message: string };

export const parseWhenExpressionDraft = (text: string): WhenExpressionDraft => {
  const trimmed = text.trim();
  if (trimmed === "") return { valid: true, node: undefined };
  const node = parseKeybindingWhenExpression(trimmed);
  return node ? { valid: true, node } : { valid: false, message: WHEN_PARSE_MESSAGE };
};

const titleCase = (segment: string): string =>
  segment
    .replace(/([a-z0-9])([A-Z])/g, "$1 $2")
    .split(/[-_\s]+/)
    .filter((part) => part !== "")
    .map((part) => part.charAt(0).toUpperCase() + part.slice(1))
    .join(" ");

export const commandLabel = (command: string): string => {
  const script = /^script\.(.+)\.run$/.exec(command);
  if (script) return `Run Script: ${titleCase(script[1]!)}`;
  return command.split(".").map(titleCase).join(": ");
};

const byLocale = (a: string, b: string): number => a.localeCompare(b);

export const buildKeybindingCommandOptions = (rules: ReadonlyArray<ResolvedKeybindingRule>): ReadonlyArray<KeybindingCommand> => {
  const commands = new Set<KeybindingCommand>();
  for (const rule of DEFAULT_RESOLVED_KEYBINDINGS) commands.add(rule.command);
  for (const rule of rules) commands.add(rule.command);
  return [...commands].sort((a, b) => byLocale(commandLabel(a), commandLabel(b)));
};

interface DefaultRuleText {
  readonly command: string;
  readonly key: string;
  readonly when: string;
}

const DEFAULT_RULE_TEXTS: ReadonlyArray<DefaultRuleText> = DEFAULT_RESOLVED_KEYBINDINGS.map((rule) => ({
  command: rule.command,
  key: shortcutToKeybindingInput(rule.shortcut),
  when: whenAstToExpression(rule.whenAst),
}));

const defaultRuleFor = (command: string, key: string, when: string): DefaultRuleText | undefined =>
  DEFAULT_RULE_TEXTS.find((rule) => rule.command === command && rule.key === key && rule.when === when) ??
  DEFAULT_RULE_TEXTS.find((rule) => rule.command === command && rule.when === when) ??
  DEFAULT_RULE_TEXTS.find((rule) => rule.command === command);

const sourceOf = (command: string, key: string, when: string): KeybindingSource => {
  if (command.startsWith("script.")) return "Project";
  return DEFAULT_RULE_TEXTS.some((rule) => rule.command === command && rule.key === key && rule.when === when) ? "Default" : "Custom";
};

/** Whether two when texts can both hold, judged on the text alone: either is empty, or they are equal. */
const whenTextsOverlap = (a: string, b: string): boolean => a === "" || b === "" || a === b;

export const keybindingConflictLabels = (
  rows: ReadonlyArray<Pick<KeybindingRow, "id" | "command" | "key" | "when">>,
  draft: { readonly rowId: string | null; readonly key: string; readonly when: string },
): ReadonlyArray<string> => {
  const key = draft.key.trim();
  if (key === "") return [];
  const when = draft.when.trim();
  const labels = new Set<string>();
  for (const row of rows) {
    if (row.id === draft.rowId || row.key !== key) continue;
    if (whenTextsOverlap(row.when, when)) labels.add(commandLabel(row.command));
  }
  return [...labels].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
};

export const buildKeybindingRows = (rules: ReadonlyArray<ResolvedKeybindingRule>, search: string): ReadonlyArray<KeybindingRow> => {
  const bare = rules.map((binding, index) => {
    const key = shortcutToKeybindingInput(binding.shortcut);
    const when = whenAstToExpression(binding.whenAst);
    const fallback = defaultRuleFor(binding.command, key, when);
    return {
      id: `${binding.command}\u0000${key}\u0000${when}\u0000${index}`,
      command: binding.command,
      key,
      when,
      source: sourceOf(binding.command, key, when),
      defaultKey: fallback?.key ?? null,
      defaultWhen: fallback?.when ?? "",
      binding,
      conflicts: [] as ReadonlyArray<string>,
    };
  });
  const rows: KeybindingRow[] = bare.map((row) => ({ ...row, conflicts: keybindingConflictLabels(bare, { rowId: row.id, key: row.key, when: row.when }) }));
  rows.sort((a, b) => byLocale(a.command, b.command) || byLocale(a.key, b.key));
  return filterKeybindingRows(rows, search);
};

/** The rows whose command, key, clause or source holds the search text; all of them for a blank search. */
export const filterKeybindingRows = (rows: ReadonlyArray<KeybindingRow>, search: string): ReadonlyArray<KeybindingRow> => {
  const query = search.trim().toLowerCase();
  if (query === "") return rows;
  return rows.filter((row) => [row.command, row.key, row.when, row.source].some((text) => text.toLowerCase().includes(query)));
};

const ruleIndex = (row: Pick<KeybindingRow, "id">): number => Number(row.id.slice(row.id.lastIndexOf("\u0000") + 1));

/**
 * Why a built-in rule sharing its shortcut with other built-in rules is no conflict, or null when it is one. The
 * built-in list layers a rule with a condition over one without (the model picker's number keys over the thread
 * jumps): the most recent matching binding wins, so the later rule with the condition takes the shortcut while its
 * condition holds and the other one everywhere else. Any other overlap, or one with a rule the user made, is a
 * conflict the page warns about.
 */
export const builtInOverlapNote = (row: KeybindingRow, rows: ReadonlyArray<KeybindingRow>): string | null => {
  if (row.source !== "Default") return null;
  const others = rows.filter((other) => other.id !== row.id && other.key === row.key && whenTextsOverlap(other.when, row.when));
  if (others.length === 0) return null;
  const notes: string[] = [];
  for (const other of others) {
    if (other.source !== "Default" || (row.when === "") === (other.when === "")) return null;
    const [layered, base] = row.when === "" ? [other, row] : [row, other];
    if (ruleIndex(layered) < ruleIndex(base)) return null;
    notes.push(
      layered === row
        ? `this binding takes the shortcut while ${row.when} holds, and ${commandLabel(other.command)} everywhere else`
        : `${commandLabel(other.command)} takes the shortcut while ${other.when} holds, and this binding everywhere else`,
    );
  }
  return `Shared on purpose by the built-in keybindings: ${notes.join("; ")}.`;
};

export const keybindingConflictDescription = (labels: ReadonlyArray<string>): string => {
  if (labels.length === 1) return `Conflicts with ${labels[0]}.`;
  const shown = labels.slice(0, 3).join(", ");
  return `Conflicts with ${shown}${labels.length > 3 ? ", and more" : ""}.`;
};

export const CONFLICT_TOOLTIP_SUFFIX = " The most recent matching binding wins when both conditions can apply.";

export const unknownWhenVariablesLabel = (names: ReadonlyArray<string>): string =>
  `${names.length === 1 ? "Unknown condition" : "Unknown conditions"}: ${[...names].sort().join(", ")}`;

export const bindingsCountLabel = (count: number): string => `${count} ${count === 1 ? "binding" : "bindings"}`;

const MODIFIER_KEYS = new Set(["meta", "control", "ctrl", "shift", "alt", "option"]);
const NAMED_KEYS = new Set(["enter", "tab", "backspace", "delete", "home", "end", "pageup", "pagedown", "arrowup", "arrowdown", "arrowleft", "arrowright"]);

export interface RecordedKeyEvent {
  readonly key: string;
  readonly metaKey: boolean;
  readonly ctrlKey: boolean;
  readonly altKey: boolean;
  readonly shiftKey: boolean;
}

const keyToken = (key: string): string | null => {
  const lower = key.toLowerCase();
  if (MODIFIER_KEYS.has(lower)) return null;
  if (key === " ") return "space";
  if (lower === "escape") return "esc";
  if ([...key].length === 1) return lower;
  if (/^f\d{1,2}$/.test(lower) || NAMED_KEYS.has(lower)) return lower;
  return null;
};

/** The key text of a key press, or null while only modifiers are down or when the press has no modifier. */
export const keybindingFromKeyboardEvent = (event: RecordedKeyEvent, platform: string): string | null => {
  const key = keyToken(event.key);
  if (key === null) return null;
  const mac = isMacPlatform(platform);
  const tokens: string[] = [];
  if (mac) {
    if (event.metaKey) tokens.push("mod");
    if (event.ctrlKey) tokens.push("ctrl");
  } else {
    if (event.ctrlKey) tokens.push("mod");
    if (event.metaKey) tokens.push("meta");
  }
  if (event.altKey) tokens.push("alt");
  if (event.shiftKey) tokens.push("shift");
  if (tokens.length === 0) return null;
  return [...tokens, key].join("+");
};

/** The keycap parts of a key text; a trailing "++" is the plus key. */
export const keybindingPillParts = (key: string): ReadonlyArray<string> => {
  const pieces = key.split("+");
  let trailingPlus = false;
  while (pieces.length > 0 && pieces[pieces.length - 1] === "") {
    pieces.pop();
    trailingPlus = true;
  }
  const parts = pieces.filter((piece) => piece !== "");
  return trailingPlus ? [...parts, "+"] : parts;
};

export const keybindingPartLabel = (part: string, platform: string): string => {
  const mac = isMacPlatform(platform);
  switch (part) {
    case "mod":
      return mac ? "\u2318" : "Ctrl";
    case "shift":
      return "\u21e7";
    case "ctrl":
      return "\u2303";
    case "alt":
      return mac ? "\u2325" : "Alt";
    default:
      return [...part].length === 1 ? part.toUpperCase() : part;
  }
};

const withWhen = <T extends object>(base: T, when: string): T & { when?: string } => (when.trim() === "" ? base : { ...base, when });

export const rowKeybindingTarget = (row: Pick<KeybindingRow, "command" | "key" | "when">): KeybindingTarget =>
  withWhen({ command: row.command, key: row.key }, row.when);

export const rowUpsertInput = (row: KeybindingRow, draft: { readonly key: string; readonly when: string }): KeybindingUpsertInput =>
  withWhen({ command: row.command, key: draft.key, replace: rowKeybindingTarget(row) }, draft.when);

export const resetKeybindingInput = (row: KeybindingRow): KeybindingUpsertInput | null =>
  row.defaultKey === null ? null : withWhen({ command: row.command, key: row.defaultKey, replace: rowKeybindingTarget(row) }, row.defaultWhen);

export const newKeybindingInput = (command: KeybindingCommand, key: string, when: string): KeybindingUpsertInput => withWhen({ command, key }, when);

export const normalizeUpsertInput = (input: KeybindingUpsertInput): KeybindingUpsertInput => {
  const when = input.when?.trim() ?? "";
  const base = { command: input.command, key: input.key.trim(), ...(when === "" ? {} : { when }) };
  return input.replace ? { ...base, replace: input.replace } : base;
};

/** What a row offers in its actions menu. */
export const rowActions = (row: Pick<KeybindingRow, "source" | "defaultKey">): { readonly reset: boolean; readonly remove: boolean } => ({
  reset: row.source === "Custom" && row.defaultKey !== null,
  remove: row.source !== "Default",
});
