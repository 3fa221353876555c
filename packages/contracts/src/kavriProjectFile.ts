import { Schema } from "effect";
import { TrimmedNonEmptyString } from "./baseSchemas.ts";
import { ProjectScriptIcon } from "./orchestrationReadModel.ts";
import { lazyValue } from "./lazyValue.ts";

export const KAVRI_PROJECT_FILE_NAME = "kavricode.json";
export const MAX_PROJECT_FILE_SCRIPTS = 50;
export const MAX_PROJECT_ICON_PATH_LENGTH = 512;

/** Non-empty as written, trimmed, and still non-empty once trimmed. */
const fileText = (maxLength?: number) =>
  Schema.compose(
    maxLength === undefined
      ? Schema.String.pipe(Schema.minLength(1))
      : Schema.String.pipe(Schema.minLength(1), Schema.maxLength(maxLength)),
    TrimmedNonEmptyString,
  );

export const KavriProjectFileScript = lazyValue(() => Schema.Struct({
  name: fileText(),
  command: fileText(),
  // Shown as "play" when absent.
  icon: Schema.optionalWith(ProjectScriptIcon, { exact: true }),
  runOnWorktreeCreate: Schema.optionalWith(Schema.Boolean, { exact: true }),
  previewUrl: Schema.optionalWith(fileText(), { exact: true }),
  autoOpenPreview: Schema.optionalWith(Schema.Boolean, { exact: true }),
}).annotations({ identifier: "KavriProjectFileScript" }));
export type KavriProjectFileScript = typeof KavriProjectFileScript.Type;

/** The checked-in project file through which a team shares its scripts and icon. */
export const KavriProjectFile = lazyValue(() => Schema.Struct({
  $schema: Schema.optionalWith(Schema.String, { exact: true }),
  iconPath: Schema.optionalWith(fileText(MAX_PROJECT_ICON_PATH_LENGTH), { exact: true }),
  scripts: Schema.optionalWith(Schema.Array(KavriProjectFileScript).pipe(Schema.maxItems(MAX_PROJECT_FILE_SCRIPTS)), {
    exact: true,
  }),
}).annotations({ identifier: "KavriProjectFile" }));
export type KavriProjectFile = typeof KavriProjectFile.Type;
