import { ServerSettingsPatch, type ServerSettings } from "@kavri/contracts";
import { Schema } from "effect";

const PORTABLE_KEYS = [
  "enableAssistantStreaming",
  "enableProviderUpdateChecks",
  "backgroundActivity",
  "automaticGitFetchInterval",
  "providerHealthRefreshInterval",
  "backgroundActivityProfile",
  "defaultThreadEnvMode",
  "newWorktreesStartFromOrigin",
  "textGenerationModelSelection",
  "sourceControlWritingStyle",
  "sourceControlWriterModelSelection",
  "observability",
] as const;

const OVERRIDE_DURATIONS = [
  "automaticGitFetchInterval",
  "providerHealthRefreshInterval",
  "hostPowerMonitorActiveInterval",
  "hostPowerMonitorIdleInterval",
  "idleClientTtl",
] as const;

/**
 * The settings that follow the user between machines; program paths, home paths, launch arguments, environment
 * variables and provider instances stay on the machine.
 */
export const encodePortableServerSettings = (settings: ServerSettings): unknown => {
  const source = settings as unknown as Record<string, unknown>;
  const patch: Record<string, unknown> = {};
  for (const key of PORTABLE_KEYS) if (source[key] !== undefined) patch[key] = source[key];
  const providers = source["providers"] as Record<string, { enabled?: boolean; customModels?: ReadonlyArray<string> }> | undefined;
  if (providers) {
    patch["providers"] = Object.fromEntries(
      (["codex", "claudeAgent"] as const)
        .filter((driver) => providers[driver] !== undefined)
        .map((driver) => {
          const { enabled, customModels } = providers[driver]!;
          return [driver, { ...(enabled !== undefined ? { enabled } : {}), ...(customModels ? { customModels } : {}) }];
        }),
    );
  }
  return Schema.encodeUnknownSync(ServerSettingsPatch)(patch);
};

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** An older writer stored durations as tagged duration records; read those as milliseconds. */
const repairDuration = (value: unknown): unknown => {
  if (!isObject(value)) return value;
  const isRecord = value["_id"] === "Duration" || isObject(value["value"]) || typeof value["_tag"] === "string";
  if (!isRecord) return value;
  const inner =
    isObject(value["value"]) && typeof (value["value"] as Record<string, unknown>)["_tag"] === "string"
      ? (value["value"] as Record<string, unknown>)
      : value;
  switch (inner["_tag"]) {
    case "Millis":
      return typeof inner["millis"] === "number" ? inner["millis"] : value;
    case "Nanos": {
      const nanos = inner["nanos"];
      if (typeof nanos !== "string" || !/^-?\d+$/.test(nanos)) return value;
      const millis = Number(nanos) / 1_000_000;
      return Number.isFinite(millis) ? millis : value;
    }
    case "Infinity":
      return Number.POSITIVE_INFINITY;
    case "NegativeInfinity":
      return Number.NEGATIVE_INFINITY;
    default:
      return value;
  }
};

const repairMember = (record: Record<string, unknown>, key: string): void => {
  if (!(key in record)) return;
  const repaired = repairDuration(record[key]);
  // An interval that still cannot be read is dropped so that the server default applies and the rest decodes.
  if (typeof repaired === "number") record[key] = repaired;
  else delete record[key];
};

export const decodePortableServerSettings = (value: unknown): ServerSettingsPatch => {
  if (!isObject(value)) return Schema.decodeUnknownSync(ServerSettingsPatch)(value);
  const copy: Record<string, unknown> = { ...value };
  repairMember(copy, "automaticGitFetchInterval");
  repairMember(copy, "providerHealthRefreshInterval");
  const activity = copy["backgroundActivity"];
  if (isObject(activity) && isObject(activity["overrides"])) {
    const overrides: Record<string, unknown> = { ...activity["overrides"] };
    for (const key of OVERRIDE_DURATIONS) repairMember(overrides, key);
    copy["backgroundActivity"] = { ...activity, overrides };
  }
  return Schema.decodeUnknownSync(ServerSettingsPatch)(copy);
};
