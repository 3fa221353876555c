import { Schema, type SchemaAST } from "effect";
import { TrimmedNonEmptyString, TrimmedString } from "./baseSchemas.ts";
import { ErrorCause, KeyedRecord } from "./domainValues.ts";
import { EditorId } from "./editor.ts";
import { DEFAULT_TEXT_GENERATION_INSTANCE, DEFAULT_TEXT_GENERATION_MODEL_BY_PROVIDER, ProviderOptionSelections } from "./model.ts";
import { ModelSelection } from "./orchestrationReadModel.ts";
import { ProviderInstanceConfig, ProviderInstanceId } from "./providerInstance.ts";
import { lazyValue } from "./lazyValue.ts";

const withDefault = <S extends Schema.Schema.All>(schema: S, value: () => Schema.Schema.Type<S>) =>
  Schema.optionalWith(schema, { default: value });

const decodeDefaults = <A, I>(schema: Schema.Schema<A, I, never>): A => Schema.decodeUnknownSync(schema)({});

// ---------------------------------------------------------------------------------------------
// Client settings: value sets and limits

export const TimestampFormat = lazyValue(() => Schema.Literal("locale", "12-hour", "24-hour"));
export type TimestampFormat = typeof TimestampFormat.Type;
export const DEFAULT_TIMESTAMP_FORMAT: TimestampFormat = "locale";

export const SidebarProjectSortOrder = lazyValue(() => Schema.Literal("updated_at", "created_at", "manual"));
export type SidebarProjectSortOrder = typeof SidebarProjectSortOrder.Type;
export const DEFAULT_SIDEBAR_PROJECT_SORT_ORDER: SidebarProjectSortOrder = "updated_at";

export const SidebarThreadSortOrder = lazyValue(() => Schema.Literal("updated_at", "created_at"));
export type SidebarThreadSortOrder = typeof SidebarThreadSortOrder.Type;
export const DEFAULT_SIDEBAR_THREAD_SORT_ORDER: SidebarThreadSortOrder = "updated_at";

export const SidebarProjectGroupingMode = lazyValue(() => Schema.Literal("repository", "repository_path", "separate"));
export type SidebarProjectGroupingMode = typeof SidebarProjectGroupingMode.Type;
export const DEFAULT_SIDEBAR_PROJECT_GROUPING_MODE: SidebarProjectGroupingMode = "repository";

const intRange = (min: number, max: number) => Schema.Int.pipe(Schema.between(min, max));

export const MIN_SIDEBAR_THREAD_PREVIEW_COUNT = 1;
export const MAX_SIDEBAR_THREAD_PREVIEW_COUNT = 15;
export const DEFAULT_SIDEBAR_THREAD_PREVIEW_COUNT = 6;
export const SidebarThreadPreviewCount = intRange(MIN_SIDEBAR_THREAD_PREVIEW_COUNT, MAX_SIDEBAR_THREAD_PREVIEW_COUNT);

export const MIN_SIDEBAR_AUTO_SETTLE_AFTER_DAYS = 1;
export const MAX_SIDEBAR_AUTO_SETTLE_AFTER_DAYS = 90;
export const DEFAULT_SIDEBAR_AUTO_SETTLE_AFTER_DAYS = 3;
export const SidebarAutoSettleAfterDays = Schema.Number.pipe(
  Schema.between(MIN_SIDEBAR_AUTO_SETTLE_AFTER_DAYS, MAX_SIDEBAR_AUTO_SETTLE_AFTER_DAYS),
);

export const MIN_GLASS_OPACITY = 40;
export const MAX_GLASS_OPACITY = 100;
export const DEFAULT_GLASS_OPACITY = 80;
export const GlassOpacity = intRange(MIN_GLASS_OPACITY, MAX_GLASS_OPACITY);

export const MIN_INTERFACE_FONT_SIZE = 12;
export const MAX_INTERFACE_FONT_SIZE = 20;
export const DEFAULT_INTERFACE_FONT_SIZE = 16;
export const InterfaceFontSize = intRange(MIN_INTERFACE_FONT_SIZE, MAX_INTERFACE_FONT_SIZE);

export const MIN_PROMPT_FONT_SIZE = 12;
export const MAX_PROMPT_FONT_SIZE = 20;
export const DEFAULT_PROMPT_FONT_SIZE = 14;
export const PromptFontSize = intRange(MIN_PROMPT_FONT_SIZE, MAX_PROMPT_FONT_SIZE);

export const MIN_CODE_FONT_SIZE = 10;
export const MAX_CODE_FONT_SIZE = 18;
export const DEFAULT_CODE_FONT_SIZE = 13;
export const CodeFontSize = intRange(MIN_CODE_FONT_SIZE, MAX_CODE_FONT_SIZE);

export const MIN_TERMINAL_FONT_SIZE = 8;
export const MAX_TERMINAL_FONT_SIZE = 20;
export const DEFAULT_TERMINAL_FONT_SIZE = 12;
export const TerminalFontSize = intRange(MIN_TERMINAL_FONT_SIZE, MAX_TERMINAL_FONT_SIZE);

export const EnvironmentIdentificationMode = lazyValue(() => Schema.Literal("artwork", "pill", "none"));
export type EnvironmentIdentificationMode = typeof EnvironmentIdentificationMode.Type;
export const DEFAULT_ENVIRONMENT_IDENTIFICATION_MODE: EnvironmentIdentificationMode = "artwork";

export const QlixStatusBarDensity = lazyValue(() => Schema.Literal("compact", "comfortable"));
export const QlixPanelMode = lazyValue(() => Schema.Literal("popover", "docked"));
export const ClientStartPage = lazyValue(() => Schema.Literal("home", "draft"));
export const DiffRenderMode = lazyValue(() => Schema.Literal("stacked", "split"));
export const QlixUsageNotificationThreshold = intRange(1, 100);

export const MAX_FONT_FAMILY_PREFERENCE_LENGTH = 200;
/** One family name or a comma-separated list; "" means the interface's own default stack. */
export const FontFamilyPreference = Schema.String.pipe(Schema.maxLength(MAX_FONT_FAMILY_PREFERENCE_LENGTH));

export const ThemePreferenceMode = lazyValue(() => Schema.Literal("light", "dark", "system"));
export type ThemePreferenceMode = typeof ThemePreferenceMode.Type;

export const MIN_TURN_COMPLETION_CHIME_VOLUME = 0;
export const MAX_TURN_COMPLETION_CHIME_VOLUME = 100;
export const DEFAULT_TURN_COMPLETION_CHIME_VOLUME = 100;
export const TurnCompletionChimeVolume = intRange(MIN_TURN_COMPLETION_CHIME_VOLUME, MAX_TURN_COMPLETION_CHIME_VOLUME);

export const DEFAULT_TURN_COMPLETION_CHIME_SOUND_ID = "cycle-end";
export const TURN_COMPLETION_CHIME_CUSTOM_SOUND_ID = "custom";
export const MAX_TURN_COMPLETION_CUSTOM_SOUND_BYTES = 4_194_304;
export const MAX_TURN_COMPLETION_CUSTOM_SOUND_DURATION_MS = 10_000;

export const ClientThemePreferences = lazyValue(() => Schema.Struct({
  configuredByUser: withDefault(Schema.Boolean, () => false),
  preference: withDefault(Schema.String, () => "system"),
  appearanceMode: withDefault(ThemePreferenceMode, () => "system" as const),
  halves: withDefault(
    Schema.NullOr(Schema.Struct({ light: Schema.optional(Schema.String), dark: Schema.optional(Schema.String) })),
    () => null,
  ),
  // Definitions are validated by the interface before use; unknown fields must survive a round trip.
  customThemes: withDefault(Schema.Array(Schema.Unknown), () => []),
}));
export type ClientThemePreferences = typeof ClientThemePreferences.Type;

export const TurnCompletionCustomSound = lazyValue(() => Schema.Struct({
  id: withDefault(TrimmedString, () => ""),
  name: withDefault(TrimmedString, () => ""),
  mimeType: withDefault(TrimmedString, () => "audio/wav"),
  durationMs: withDefault(Schema.Int, () => 0),
  sizeBytes: withDefault(Schema.Int, () => 0),
  sha256: withDefault(TrimmedString, () => ""),
  updatedAt: withDefault(Schema.Int, () => 0),
}));
export type TurnCompletionCustomSound = typeof TurnCompletionCustomSound.Type;

/** A clip descriptor can be played only once its bytes can be found and checked. */
export const isUsableTurnCompletionCustomSound = (sound: TurnCompletionCustomSound): boolean =>
  sound.id !== "" && sound.sha256 !== "";

export const TurnCompletionChimeSound = lazyValue(() => Schema.Struct({
  // Plain text, not a value set: a document from a newer release with a new sound id must still decode.
  selection: withDefault(Schema.String, () => DEFAULT_TURN_COMPLETION_CHIME_SOUND_ID),
  custom: withDefault(Schema.NullOr(TurnCompletionCustomSound), () => null),
}));
export type TurnCompletionChimeSound = typeof TurnCompletionChimeSound.Type;

export const ModelFavorite = lazyValue(() => Schema.Struct({ provider: ProviderInstanceId, model: TrimmedNonEmptyString }));
export const ProviderModelPreference = lazyValue(() => Schema.Struct({
  hiddenModels: withDefault(Schema.Array(Schema.String), () => []),
  modelOrder: withDefault(Schema.Array(Schema.String), () => []),
}));

// Each client key: its value schema and the default that an absent key takes.
const clientSettingsTable = {
  theme: [ClientThemePreferences, () => decodeDefaults(ClientThemePreferences)],
  qlixStatusBarEnabled: [Schema.Boolean, () => true],
  qlixStatusBarDensity: [QlixStatusBarDensity, () => "comfortable" as const],
  qlixPanelMode: [QlixPanelMode, () => "popover" as const],
  qlixShowFiveHour: [Schema.Boolean, () => true],
  qlixShowCodex: [Schema.Boolean, () => false],
  qlixShowSevenDay: [Schema.Boolean, () => true],
  qlixShowScopedWeekly: [Schema.Boolean, () => true],
  qlixShowLifetimeSpend: [Schema.Boolean, () => true],
  qlixShowRepositoryStatus: [Schema.Boolean, () => true],
  qlixShowClaudeTime: [Schema.Boolean, () => true],
  qlixShowAmbientQuotes: [Schema.Boolean, () => true],
  qlixShowVersions: [Schema.Boolean, () => true],
  qlixShowResetCountdowns: [Schema.Boolean, () => true],
  qlixShowPace: [Schema.Boolean, () => true],
  qlixUsageNotificationsEnabled: [Schema.Boolean, () => true],
  qlixSwitchNotificationsEnabled: [Schema.Boolean, () => true],
  qlixResetClaudeOverageCacheOnSwitch: [Schema.Boolean, () => true],
  qlixUsageWarningThreshold: [QlixUsageNotificationThreshold, () => 80],
  qlixUsageCriticalThreshold: [QlixUsageNotificationThreshold, () => 95],
  qlixDiscordPresence: [Schema.Boolean, () => false],
  startPage: [ClientStartPage, () => "home" as const],
  confirmThreadArchive: [Schema.Boolean, () => false],
  confirmThreadDelete: [Schema.Boolean, () => true],
  dismissedProviderUpdateNotificationKeys: [Schema.Array(TrimmedNonEmptyString), () => []],
  dismissedVersionMismatchKeys: [Schema.Array(TrimmedNonEmptyString), () => []],
  preferredEditor: [Schema.NullOr(EditorId), () => null],
  renderMarkdownPreferred: [Schema.Boolean, () => false],
  fileExplorerOpen: [Schema.Boolean, () => true],
  previewPanelWidth: [Schema.NullOr(Schema.Finite), () => null],
  qlixDockedPanelWidth: [Schema.NullOr(Schema.Finite), () => null],
  typographyAdvanced: [Schema.Boolean, () => false],
  lastInvokedScriptByProjectId: [Schema.Record({ key: Schema.String, value: Schema.String }), () => ({})],
  diffIgnoreWhitespace: [Schema.Boolean, () => true],
  diffRenderMode: [DiffRenderMode, () => "stacked" as const],
  environmentIdentificationMode: [EnvironmentIdentificationMode, () => DEFAULT_ENVIRONMENT_IDENTIFICATION_MODE],
  glassOpacity: [GlassOpacity, () => DEFAULT_GLASS_OPACITY],
  fontSizeInterface: [InterfaceFontSize, () => DEFAULT_INTERFACE_FONT_SIZE],
  fontSizePrompt: [PromptFontSize, () => DEFAULT_PROMPT_FONT_SIZE],
  fontSizeCode: [CodeFontSize, () => DEFAULT_CODE_FONT_SIZE],
  fontSizeTerminal: [TerminalFontSize, () => DEFAULT_TERMINAL_FONT_SIZE],
  fontFamilyCode: [FontFamilyPreference, () => ""],
  fontFamilyComposer: [FontFamilyPreference, () => ""],
  fontFamilySans: [FontFamilyPreference, () => ""],
  fontFamilyTerminal: [FontFamilyPreference, () => ""],
  fontSmoothing: [Schema.Boolean, () => true],
  favorites: [Schema.Array(ModelFavorite), () => []],
  providerModelPreferences: [KeyedRecord(ProviderInstanceId, ProviderModelPreference), () => ({})],
  planModeEnabled: [Schema.Boolean, () => false],
  sidebarAutoSettleAfterDays: [Schema.NullOr(SidebarAutoSettleAfterDays), () => DEFAULT_SIDEBAR_AUTO_SETTLE_AFTER_DAYS],
  sidebarProjectGroupingMode: [SidebarProjectGroupingMode, () => DEFAULT_SIDEBAR_PROJECT_GROUPING_MODE],
  sidebarProjectGroupingOverrides: [
    KeyedRecord(TrimmedNonEmptyString, SidebarProjectGroupingMode),
    () => ({}),
  ],
  sidebarProjectSortOrder: [SidebarProjectSortOrder, () => DEFAULT_SIDEBAR_PROJECT_SORT_ORDER],
  sidebarThreadSortOrder: [SidebarThreadSortOrder, () => DEFAULT_SIDEBAR_THREAD_SORT_ORDER],
  sidebarThreadPreviewCount: [SidebarThreadPreviewCount, () => DEFAULT_SIDEBAR_THREAD_PREVIEW_COUNT],
  sidebarV2Enabled: [Schema.Boolean, () => false],
  sidebarV2ConfiguredByUser: [Schema.Boolean, () => false],
  sidebarOpen: [Schema.Boolean, () => true],
  sidebarWidth: [Schema.NullOr(Schema.Finite), () => null],
  sidebarUiConfiguredByUser: [Schema.Boolean, () => false],
  sidebarProjectExpandedById: [Schema.Record({ key: Schema.String, value: Schema.Boolean }), () => ({})],
  sidebarProjectOrder: [Schema.Array(Schema.String), () => []],
  sidebarLastEnabledProjectGroupingMode: [SidebarProjectGroupingMode, () => DEFAULT_SIDEBAR_PROJECT_GROUPING_MODE],
  timestampFormat: [TimestampFormat, () => DEFAULT_TIMESTAMP_FORMAT],
  autoExpandToolDetails: [Schema.Boolean, () => false],
  promptSuggestionsEnabled: [Schema.Boolean, () => true],
  turnCompletionChimeEnabled: [Schema.Boolean, () => false],
  turnCompletionChimeSound: [TurnCompletionChimeSound, () => decodeDefaults(TurnCompletionChimeSound)],
  turnCompletionChimeVolume: [TurnCompletionChimeVolume, () => DEFAULT_TURN_COMPLETION_CHIME_VOLUME],
  wordWrap: [Schema.Boolean, () => true],
} as const;

type SettingsTable = Record<string, readonly [Schema.Schema.AnyNoContext, () => unknown]>;
type DefaultedFields<T extends SettingsTable> = {
  [K in keyof T]: Schema.optionalWith<T[K][0], { default: () => Schema.Schema.Type<T[K][0]> }>;
};
type PatchFields<T extends SettingsTable> = { [K in keyof T]: Schema.optional<T[K][0]> };

const defaultedFields = <T extends SettingsTable>(table: T): DefaultedFields<T> =>
  Object.fromEntries(
    Object.entries(table).map(([key, [schema, value]]) => [key, Schema.optionalWith(schema, { default: value })]),
  ) as DefaultedFields<T>;

const patchFields = <T extends SettingsTable>(table: T): PatchFields<T> =>
  Object.fromEntries(Object.entries(table).map(([key, [schema]]) => [key, Schema.optional(schema)])) as PatchFields<T>;

export const ClientSettings = lazyValue(() => Schema.Struct(defaultedFields(clientSettingsTable)));
export type ClientSettings = typeof ClientSettings.Type;
export const ClientSettingsSchema = ClientSettings;

export const ClientSettingsPatch = lazyValue(() => Schema.Struct(patchFields(clientSettingsTable)));
export type ClientSettingsPatch = typeof ClientSettingsPatch.Type;

// ---------------------------------------------------------------------------------------------
// Server settings

export const ThreadEnvMode = lazyValue(() => Schema.Literal("local", "worktree"));
export type ThreadEnvMode = typeof ThreadEnvMode.Type;
export const SourceControlWritingStyleMode = lazyValue(() => Schema.Literal("repo_conventions", "conventional_commits", "custom"));
export type SourceControlWritingStyleMode = typeof SourceControlWritingStyleMode.Type;
export const BackgroundActivityProfile = lazyValue(() => Schema.Literal("balanced", "performance", "battery-saver"));
export type BackgroundActivityProfile = typeof BackgroundActivityProfile.Type;
export const DEFAULT_BACKGROUND_ACTIVITY_PROFILE: BackgroundActivityProfile = "balanced";
export const BackgroundActivityProfileSelection = lazyValue(() => Schema.Literal("balanced", "performance", "battery-saver", "custom"));
export type BackgroundActivityProfileSelection = typeof BackgroundActivityProfileSelection.Type;
export const ServerSettingsOperation = lazyValue(() => Schema.Literal(
  "normalize",
  "check-exists",
  "read-file",
  "read-secret",
  "remove-secret",
  "remove-stale-secret",
  "write-secret",
  "write-file",
  "prepare-directory",
));
export type ServerSettingsOperation = typeof ServerSettingsOperation.Type;

/** Milliseconds. */
export const DEFAULT_AUTOMATIC_GIT_FETCH_INTERVAL = 30_000;
/** Milliseconds. */
export const DEFAULT_PROVIDER_HEALTH_REFRESH_INTERVAL = 300_000;

/** A duration in milliseconds. */
export const DurationMs = Schema.Number;

export const BackgroundActivityOverrides = lazyValue(() => Schema.Struct({
  automaticGitFetchInterval: Schema.optional(DurationMs),
  providerHealthRefreshInterval: Schema.optional(DurationMs),
  hostPowerMonitorActiveInterval: Schema.optional(DurationMs),
  hostPowerMonitorIdleInterval: Schema.optional(DurationMs),
  idleClientTtl: Schema.optional(DurationMs),
  pauseWhenHostLocked: Schema.optional(Schema.Boolean),
  pauseWhenHostLowPower: Schema.optional(Schema.Boolean),
  pauseWhenClientLowPower: Schema.optional(Schema.Boolean),
  pauseWhenOnBattery: Schema.optional(Schema.Boolean),
}));
export type BackgroundActivityOverrides = typeof BackgroundActivityOverrides.Type;

const backgroundActivityTable = {
  schemaVersion: [Schema.Literal(1), () => 1 as const],
  profile: [BackgroundActivityProfileSelection, () => "balanced" as const],
  overrides: [BackgroundActivityOverrides, () => ({})],
} as const;

export const BackgroundActivitySettings = lazyValue(() => Schema.Struct({
  ...defaultedFields(backgroundActivityTable),
  baseProfile: Schema.optional(BackgroundActivityProfile),
}));
export type BackgroundActivitySettings = typeof BackgroundActivitySettings.Type;

const sourceControlWritingStyleTable = {
  mode: [SourceControlWritingStyleMode, () => "repo_conventions" as const],
  customInstructions: [TrimmedString, () => ""],
  followChangeRequestTemplates: [Schema.Boolean, () => true],
} as const;
export const SourceControlWritingStyleSettings = lazyValue(() => Schema.Struct(defaultedFields(sourceControlWritingStyleTable)));
export type SourceControlWritingStyleSettings = typeof SourceControlWritingStyleSettings.Type;

const observabilityTable = {
  otlpTracesUrl: [TrimmedString, () => ""],
  otlpMetricsUrl: [TrimmedString, () => ""],
} as const;
export const ObservabilitySettings = lazyValue(() => Schema.Struct(defaultedFields(observabilityTable)));
export type ObservabilitySettings = typeof ObservabilitySettings.Type;

/** Trimmed on decoding; an empty path, like an absent one, falls back to the driver's own command. */
export const BinaryPath = (fallback: string) =>
  Schema.transform(Schema.String, Schema.String, {
    strict: true,
    decode: (text) => text.trim() || fallback,
    encode: (text) => text,
  });

// Settings form metadata, read by the interface's generic provider settings form.
export const ProviderSettingsFormControl = lazyValue(() => Schema.Literal("text", "password", "textarea", "switch"));
export type ProviderSettingsFormControl = typeof ProviderSettingsFormControl.Type;
export interface ProviderSettingsFormAnnotation {
  readonly control?: ProviderSettingsFormControl;
  readonly placeholder?: string;
  readonly hidden?: boolean;
  readonly clearWhenEmpty?: "omit" | "persist";
  /** The field chooses the program the server starts or how it starts it: only the server's owner changes it. */
  readonly choosesProgram?: boolean;
}
export type ProviderSettingsOrder = ReadonlyArray<string>;
export interface ProviderSettingsFormSchemaAnnotation {
  readonly order?: ProviderSettingsOrder;
}
export const ProviderSettingsFormAnnotationId: unique symbol = Symbol.for("kavricode/ProviderSettingsForm");
export const ProviderSettingsFormSchemaAnnotationId: unique symbol = Symbol.for("kavricode/ProviderSettingsFormSchema");

const formField = (title: string, description: string, form: ProviderSettingsFormAnnotation) => ({
  title,
  description,
  [ProviderSettingsFormAnnotationId]: form,
});
const hidden = { [ProviderSettingsFormAnnotationId]: { hidden: true } satisfies ProviderSettingsFormAnnotation };
const formDefault = <A, I>(
  schema: Schema.Schema<A, I, never>,
  value: () => A,
  annotations: Schema.Annotations.GenericSchema<A>,
) => Schema.optionalWith(schema.annotations(annotations), { default: value });

/** Builds a settings record from its fields and attaches the order in which the form shows them. */
export const makeProviderSettingsSchema = <Fields extends Schema.Struct.Fields>(
  fields: Fields,
  order?: ProviderSettingsOrder,
) =>
  Schema.Struct(fields).annotations(
    order === undefined
      ? {}
      : { [ProviderSettingsFormSchemaAnnotationId]: { order } satisfies ProviderSettingsFormSchemaAnnotation },
  );

/** The form metadata of one field of a settings record (annotations sit on the field's value schema). */
export const getProviderSettingsFormAnnotation = (
  field: Schema.Schema.Any | Schema.PropertySignature.All,
): ProviderSettingsFormAnnotation | undefined => {
  const annotationsOf = (): SchemaAST.Annotations => {
    if (!Schema.isPropertySignature(field)) return (field as Schema.Schema.Any).ast.annotations;
    const from = (field as { readonly from?: Schema.Schema.Any }).from;
    if (from !== undefined) return from.ast.annotations;
    const ast = field.ast;
    return ast._tag === "PropertySignatureTransformation" ? ast.from.type.annotations : ast.type.annotations;
  };
  return annotationsOf()[ProviderSettingsFormAnnotationId] as ProviderSettingsFormAnnotation | undefined;
};

export const getProviderSettingsOrder = (schema: Schema.Schema.Any): ProviderSettingsOrder | undefined =>
  (schema.ast.annotations[ProviderSettingsFormSchemaAnnotationId] as ProviderSettingsFormSchemaAnnotation | undefined)
    ?.order;

export const CodexSettings = lazyValue(() => makeProviderSettingsSchema(
  {
    enabled: formDefault(Schema.Boolean, () => true, hidden),
    binaryPath: formDefault(
      BinaryPath("codex"),
      () => "codex",
      formField("Binary path", "Path to the Codex binary used by this instance.", {
        placeholder: "codex",
        clearWhenEmpty: "omit",
        choosesProgram: true,
      }),
    ),
    homePath: formDefault(
      TrimmedString,
      () => "",
      formField("CODEX_HOME path", "Custom Codex home and config directory.", {
        placeholder: "~/.codex",
        clearWhenEmpty: "omit",
        choosesProgram: true,
      }),
    ),
    shadowHomePath: formDefault(
      TrimmedString,
      () => "",
      formField(
        "Shadow home path",
        "Account-specific Codex home. Keeps auth.json separate while sharing state from CODEX_HOME.",
        { placeholder: "~/.codex-kavricode/personal", clearWhenEmpty: "omit", choosesProgram: true },
      ),
    ),
    launchArgs: formDefault(
      TrimmedString,
      () => "",
      formField("Launch arguments", "Additional CLI arguments passed to codex app-server on session start.", { choosesProgram: true }),
    ),
    customModels: formDefault(Schema.Array(Schema.String), () => [], hidden),
  },
  ["binaryPath", "homePath", "shadowHomePath", "launchArgs"],
));
export type CodexSettings = typeof CodexSettings.Type;

export const ClaudeCustomAgent = lazyValue(() => Schema.Struct({
  name: withDefault(TrimmedString, () => ""),
  description: withDefault(TrimmedString, () => ""),
  prompt: withDefault(Schema.String, () => ""),
  tools: withDefault(Schema.Array(Schema.String), () => []),
  model: withDefault(TrimmedString, () => ""),
}));
export type ClaudeCustomAgent = typeof ClaudeCustomAgent.Type;

export const ClaudeSettings = lazyValue(() => makeProviderSettingsSchema(
  {
    enabled: formDefault(Schema.Boolean, () => true, hidden),
    binaryPath: formDefault(
      BinaryPath("claude"),
      () => "claude",
      formField("Binary path", "Path to the Claude binary used by this instance.", {
        placeholder: "claude",
        clearWhenEmpty: "omit",
        choosesProgram: true,
      }),
    ),
    homePath: formDefault(
      TrimmedString,
      () => "",
      formField(
        "CLAUDE_CONFIG_DIR path",
        "Custom Claude home and config directory. Keeps .claude.json and .claude separate.",
        { placeholder: "~/.claude", clearWhenEmpty: "omit", choosesProgram: true },
      ),
    ),
    customModels: formDefault(Schema.Array(Schema.String), () => [], hidden),
    customAgents: formDefault(Schema.Array(ClaudeCustomAgent), () => [], hidden),
    launchArgs: formDefault(
      Schema.String,
      () => "",
      formField("Launch arguments", "Additional CLI arguments passed on session start.", {
        placeholder: "e.g. --chrome",
        clearWhenEmpty: "omit",
        choosesProgram: true,
      }),
    ),
  },
  ["binaryPath", "homePath", "launchArgs"],
));
export type ClaudeSettings = typeof ClaudeSettings.Type;

export const ServerProviderSettings = lazyValue(() => Schema.Struct({
  codex: withDefault(CodexSettings, () => decodeDefaults(CodexSettings)),
  claudeAgent: withDefault(ClaudeSettings, () => decodeDefaults(ClaudeSettings)),
}));

// Claude's, since only the Claude CLI writes commit messages: a fresh install can write one.
const defaultTextGenerationModelSelection = (): ModelSelection =>
  Schema.decodeUnknownSync(ModelSelection)({
    instanceId: DEFAULT_TEXT_GENERATION_INSTANCE,
    model: DEFAULT_TEXT_GENERATION_MODEL_BY_PROVIDER[DEFAULT_TEXT_GENERATION_INSTANCE],
  });

const serverSettingsTable = {
  enableAssistantStreaming: [Schema.Boolean, () => false],
  enableProviderUpdateChecks: [Schema.Boolean, () => true],
  backgroundActivity: [BackgroundActivitySettings, () => decodeDefaults(BackgroundActivitySettings)],
  automaticGitFetchInterval: [DurationMs, () => DEFAULT_AUTOMATIC_GIT_FETCH_INTERVAL],
  providerHealthRefreshInterval: [DurationMs, () => DEFAULT_PROVIDER_HEALTH_REFRESH_INTERVAL],
  backgroundActivityProfile: [BackgroundActivityProfile, () => DEFAULT_BACKGROUND_ACTIVITY_PROFILE],
  defaultThreadEnvMode: [ThreadEnvMode, () => "local" as const],
  newWorktreesStartFromOrigin: [Schema.Boolean, () => true],
  addProjectBaseDirectory: [TrimmedString, () => ""],
  textGenerationModelSelection: [ModelSelection, defaultTextGenerationModelSelection],
  sourceControlWritingStyle: [SourceControlWritingStyleSettings, () => decodeDefaults(SourceControlWritingStyleSettings)],
  sourceControlWriterModelSelection: [Schema.NullOr(ModelSelection), () => null],
  providers: [ServerProviderSettings, () => decodeDefaults(ServerProviderSettings)],
  providerInstances: [KeyedRecord(ProviderInstanceId, ProviderInstanceConfig), () => ({})],
  observability: [ObservabilitySettings, () => decodeDefaults(ObservabilitySettings)],
} as const;

export const ServerSettings = lazyValue(() => Schema.Struct(defaultedFields(serverSettingsTable)));
export type ServerSettings = typeof ServerSettings.Type;

const providerPathPatch = {
  binaryPath: Schema.optional(TrimmedString),
  homePath: Schema.optional(TrimmedString),
  launchArgs: Schema.optional(TrimmedString),
};

export const ServerSettingsPatch = lazyValue(() => Schema.Struct({
  ...patchFields(serverSettingsTable),
  backgroundActivity: Schema.optional(
    Schema.Struct({ ...patchFields(backgroundActivityTable), baseProfile: Schema.optional(BackgroundActivityProfile) }),
  ),
  sourceControlWritingStyle: Schema.optional(Schema.Struct(patchFields(sourceControlWritingStyleTable))),
  observability: Schema.optional(Schema.Struct(patchFields(observabilityTable))),
  textGenerationModelSelection: Schema.optional(
    Schema.Struct({
      instanceId: Schema.optional(ProviderInstanceId),
      model: Schema.optional(TrimmedNonEmptyString),
      options: Schema.optional(ProviderOptionSelections),
    }),
  ),
  providers: Schema.optional(
    Schema.Struct({
      codex: Schema.optional(
        Schema.Struct({
          enabled: Schema.optional(Schema.Boolean),
          ...providerPathPatch,
          shadowHomePath: Schema.optional(TrimmedString),
          customModels: Schema.optional(Schema.Array(Schema.String)),
        }),
      ),
      claudeAgent: Schema.optional(
        Schema.Struct({
          enabled: Schema.optional(Schema.Boolean),
          ...providerPathPatch,
          customModels: Schema.optional(Schema.Array(Schema.String)),
          customAgents: Schema.optional(Schema.Array(ClaudeCustomAgent)),
        }),
      ),
    }),
  ),
}));
export type ServerSettingsPatch = typeof ServerSettingsPatch.Type;

export class ServerSettingsError extends Schema.TaggedError<ServerSettingsError>()("ServerSettingsError", {
  settingsPath: Schema.String,
  operation: ServerSettingsOperation,
  providerInstanceId: Schema.optional(Schema.String),
  environmentVariable: Schema.optional(Schema.String),
  cause: ErrorCause,
}) {
  override get message() {
    const provider = this.providerInstanceId === undefined ? "" : ` for provider ${this.providerInstanceId}`;
    const variable = this.environmentVariable === undefined ? "" : ` and environment variable ${this.environmentVariable}`;
    return `Server settings ${this.operation} failed${provider}${variable} at ${this.settingsPath}.`;
  }
}

export const DEFAULT_CLIENT_SETTINGS: ClientSettings = decodeDefaults(ClientSettings);
export const DEFAULT_SERVER_SETTINGS: ServerSettings = decodeDefaults(ServerSettings);

export const UnifiedSettings = lazyValue(() => Schema.Struct({ ...ServerSettings.fields, ...ClientSettings.fields }));
export type UnifiedSettings = typeof UnifiedSettings.Type;
export const DEFAULT_UNIFIED_SETTINGS: UnifiedSettings = { ...DEFAULT_SERVER_SETTINGS, ...DEFAULT_CLIENT_SETTINGS };

export const UnifiedSettingsPatch = lazyValue(() => Schema.Struct({ ...ServerSettingsPatch.fields, ...ClientSettingsPatch.fields }));
export type UnifiedSettingsPatch = typeof UnifiedSettingsPatch.Type;

const serverSettingsKeys = new Set<string>(Object.keys(ServerSettings.fields));

/** Splits a unified patch: server keys go to the server's settings method, all others to the client document. */
export const splitUnifiedSettingsPatch = (
  patch: UnifiedSettingsPatch,
): { readonly server: ServerSettingsPatch; readonly client: ClientSettingsPatch } => {
  const server: Record<string, unknown> = {};
  const client: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(patch)) {
    if (value === undefined) continue;
    (serverSettingsKeys.has(key) ? server : client)[key] = value;
  }
  return { server: server as ServerSettingsPatch, client: client as ClientSettingsPatch };
};

const partialRecordKeys = new Set([
  "backgroundActivity",
  "sourceControlWritingStyle",
  "observability",
  "textGenerationModelSelection",
]);

/**
 * A server patch changes only the given keys, and inside its partial records only the given inner
 * keys; `providerInstances` is replaced whole. The result is read back as a document, so an emptied
 * binary path comes back as the driver's fallback and an invalid result is refused.
 */
export const applyServerSettingsPatch = (current: ServerSettings, patch: ServerSettingsPatch): ServerSettings => {
  const document = { ...(Schema.encodeSync(ServerSettings)(current) as Record<string, unknown>) };
  const changes = Schema.encodeSync(ServerSettingsPatch)(patch) as Record<string, unknown>;
  const merge = (base: unknown, change: unknown) => ({ ...(base as object), ...(change as object) });
  for (const [key, value] of Object.entries(changes)) {
    if (value === undefined) continue;
    if (key === "providers") {
      const providers = { ...(document["providers"] as Record<string, unknown>) };
      for (const [driver, driverChange] of Object.entries(value as Record<string, unknown>)) {
        if (driverChange !== undefined) providers[driver] = merge(providers[driver], driverChange);
      }
      document["providers"] = providers;
    } else if (partialRecordKeys.has(key)) {
      document[key] = merge(document[key], value);
    } else {
      document[key] = value;
    }
  }
  return Schema.decodeUnknownSync(ServerSettings)(document);
};

/** A client patch replaces each given key whole. */
export const applyClientSettingsPatch = (current: ClientSettings, patch: ClientSettingsPatch): ClientSettings => {
  const next: Record<string, unknown> = { ...current };
  for (const [key, value] of Object.entries(patch)) {
    if (value !== undefined) next[key] = value;
  }
  return next as ClientSettings;
};
