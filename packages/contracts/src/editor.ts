import { Schema } from "effect";
import { TrimmedNonEmptyString } from "./baseSchemas.ts";
import { JsonValue } from "./domainValues.ts";
import { lazyValue } from "./lazyValue.ts";

/** How an editor is handed a file position. */
export const EditorLaunchStyle = lazyValue(() => Schema.Literal("direct-path", "goto", "line-column"));
export type EditorLaunchStyle = typeof EditorLaunchStyle.Type;

export interface EditorDefinition {
  readonly id: string;
  readonly label: string;
  /** Commands tried in order; null for the system's file manager. */
  readonly commands: ReadonlyArray<string> | null;
  readonly baseArgs: ReadonlyArray<string>;
  readonly launchStyle: EditorLaunchStyle;
}

const editor = (
  id: string,
  label: string,
  commands: ReadonlyArray<string> | null,
  launchStyle: EditorLaunchStyle,
  baseArgs: ReadonlyArray<string> = [],
) => ({ id, label, commands, baseArgs, launchStyle }) as const satisfies EditorDefinition;

/** Known editors, in the order in which a default is picked among those the server reports available. */
export const EDITORS = [
  editor("cursor", "Cursor", ["cursor"], "goto"),
  editor("trae", "Trae", ["trae"], "goto"),
  editor("kiro", "Kiro", ["kiro"], "goto", ["ide"]),
  editor("vscode", "VS Code", ["code"], "goto"),
  editor("vscode-insiders", "VS Code Insiders", ["code-insiders"], "goto"),
  editor("vscodium", "VSCodium", ["codium"], "goto"),
  editor("zed", "Zed", ["zed", "zeditor"], "direct-path"),
  editor("idea", "IntelliJ IDEA", ["idea"], "line-column"),
  editor("aqua", "Aqua", ["aqua"], "line-column"),
  editor("clion", "CLion", ["clion"], "line-column"),
  editor("datagrip", "DataGrip", ["datagrip"], "line-column"),
  editor("dataspell", "DataSpell", ["dataspell"], "line-column"),
  editor("goland", "GoLand", ["goland"], "line-column"),
  editor("phpstorm", "PhpStorm", ["phpstorm"], "line-column"),
  editor("pycharm", "PyCharm", ["pycharm"], "line-column"),
  editor("rider", "Rider", ["rider"], "line-column"),
  editor("rubymine", "RubyMine", ["rubymine"], "line-column"),
  editor("rustrover", "RustRover", ["rustrover"], "line-column"),
  editor("webstorm", "WebStorm", ["webstorm"], "line-column"),
  editor("file-manager", "File Manager", null, "direct-path"),
] as const;

type EditorIdValue = (typeof EDITORS)[number]["id"];
const editorIds = EDITORS.map((entry) => entry.id) as [EditorIdValue, ...Array<EditorIdValue>];

export const EditorId = lazyValue(() => Schema.Literal(...editorIds).annotations({ identifier: "EditorId" }));
export type EditorId = typeof EditorId.Type;

export const LaunchEditorInput = lazyValue(() => Schema.Struct({ cwd: TrimmedNonEmptyString, editor: EditorId }).annotations({
  identifier: "LaunchEditorInput",
}));
export type LaunchEditorInput = typeof LaunchEditorInput.Type;

const commandLine = (command: string, args: ReadonlyArray<string>) => [command, ...args].join(" ");

export class ExternalLauncherUnknownEditorError extends Schema.TaggedError<ExternalLauncherUnknownEditorError>()(
  "ExternalLauncherUnknownEditorError",
  { editor: Schema.String },
) {
  override get message() {
    return `Unknown editor: ${this.editor}`;
  }
}

export class ExternalLauncherUnsupportedEditorError extends Schema.TaggedError<ExternalLauncherUnsupportedEditorError>()(
  "ExternalLauncherUnsupportedEditorError",
  { editor: EditorId },
) {
  override get message() {
    return `Unsupported editor: ${this.editor}`;
  }
}

export class ExternalLauncherCommandNotFoundError extends Schema.TaggedError<ExternalLauncherCommandNotFoundError>()(
  "ExternalLauncherCommandNotFoundError",
  { editor: EditorId, command: Schema.String },
) {
  override get message() {
    return `Editor command not found: ${this.command}`;
  }
}

export class ExternalLauncherBrowserSpawnError extends Schema.TaggedError<ExternalLauncherBrowserSpawnError>()(
  "ExternalLauncherBrowserSpawnError",
  { command: Schema.String, args: Schema.Array(Schema.String), cause: JsonValue, target: Schema.String },
) {
  override get message() {
    return `Failed to launch browser target '${this.target}' with '${commandLine(this.command, this.args)}'`;
  }
}

export class ExternalLauncherEditorSpawnError extends Schema.TaggedError<ExternalLauncherEditorSpawnError>()(
  "ExternalLauncherEditorSpawnError",
  {
    command: Schema.String,
    args: Schema.Array(Schema.String),
    cause: JsonValue,
    editor: EditorId,
    target: Schema.String,
  },
) {
  override get message() {
    return `Failed to launch '${this.target}' in ${this.editor} with '${commandLine(this.command, this.args)}'`;
  }
}

export const ExternalLauncherError = lazyValue(() => Schema.Union(
  ExternalLauncherUnknownEditorError,
  ExternalLauncherUnsupportedEditorError,
  ExternalLauncherCommandNotFoundError,
  ExternalLauncherBrowserSpawnError,
  ExternalLauncherEditorSpawnError,
));
export type ExternalLauncherError = typeof ExternalLauncherError.Type;
