// The rules of adding a project from the palette: which environments can take one and how they are named, which path
// Enter submits and whether it will be created, and what the submit button says. Where the browser starts and the
// checks a typed path passes before anything is sent are the client runtime's add-project helpers.
import { DEFAULT_MODEL, DEFAULT_MODEL_BY_PROVIDER, type ModelSelection } from "@kavri/contracts";
import { hasTrailingPathSeparator, isExplicitRelativePath, resolveProjectPathForDispatch } from "@kavri/shared";

export interface AddProjectEnvironmentOption {
  readonly environmentId: string;
  readonly label: string;
  readonly isPrimary: boolean;
  readonly isConnected: boolean;
  readonly statusText: string;
}

const GENERIC_PRIMARY_LABELS = new Set(["local", "local environment"]);

/** A primary environment with no name of its own is "This device"; another without a label is its id. */
export const resolveEnvironmentOptionLabel = (input: { readonly isPrimary: boolean; readonly environmentId: string; readonly label: string | null | undefined }): string => {
  const label = (input.label ?? "").trim();
  if (input.isPrimary) return label === "" || GENERIC_PRIMARY_LABELS.has(label.toLowerCase()) ? "This device" : label;
  return label === "" ? input.environmentId : label;
};

export const sortEnvironmentOptions = <O extends AddProjectEnvironmentOption>(options: ReadonlyArray<O>): Array<O> =>
  [...options].sort((a, b) => Number(b.isPrimary) - Number(a.isPrimary) || a.label.localeCompare(b.label));

export const defaultAddProjectEnvironment = <O extends AddProjectEnvironmentOption>(options: ReadonlyArray<O>): O | null =>
  options.find((option) => option.isConnected) ?? null;

/** Two or more options, or none connected, ask which environment first; otherwise the sources page opens at once. */
export const needsEnvironmentPage = (options: ReadonlyArray<AddProjectEnvironmentOption>): boolean =>
  options.length > 1 || defaultAddProjectEnvironment(options) === null;

/** The environment page with no environment at all to list: a browser paired with no server yet. */
export const NO_ENVIRONMENT_TEXT =
  "No environments yet. Connect to a server first: on the home page, enter its pairing link, or its host and pairing code.";

export const environmentOptionDescription = (option: AddProjectEnvironmentOption): string =>
  !option.isConnected ? option.statusText : option.isPrimary ? "This device" : option.environmentId;

export const environmentUnavailableText = (label: string | null | undefined): string =>
  `${label && label.trim() !== "" ? label : "The selected environment"} is not connected.`;

/**
 * Why a typed path lists nothing and cannot be added, when the reason is the environment: none at all (a browser paired
 * with no server yet), or one that is not connected. Null while the environment to browse is connected.
 */
export const browseEnvironmentMissingText = (
  environment: { readonly isConnected: boolean; readonly label?: string | null } | null | undefined,
  environmentCount: number,
): string | null => {
  if (environment?.isConnected) return null;
  return environmentCount === 0 ? NO_ENVIRONMENT_TEXT : environmentUnavailableText(environment?.label);
};

/** The browser platform string a server's operating system stands for. */
export const browsePlatformOf = (operatingSystem: string | null | undefined, fallback: string): string =>
  operatingSystem === "windows" ? "Win32" : operatingSystem === "darwin" ? "MacIntel" : operatingSystem === "linux" ? "Linux" : fallback;

export const isWindowsBrowsePlatform = (platform: string): boolean => /^win/i.test(platform);
export const isMacBrowsePlatform = (platform: string): boolean => /^mac/i.test(platform);

export interface BrowseSubmitInput {
  readonly isBrowsing: boolean;
  readonly query: string;
  /** Relative paths resolve against this; without it they cannot be used. */
  readonly currentProjectDirectory: string | null;
  readonly environmentConnected: boolean;
  readonly directoryLoading: boolean;
  readonly directoryFailed: boolean;
  /** The directory the server resolved for the typed directory part. */
  readonly resolvedDirectory: string | null;
  readonly exactEntryPath: string | null;
  readonly directoryRowHighlighted: boolean;
}

export const relativePathBlocked = (query: string, currentProjectDirectory: string | null): boolean =>
  isExplicitRelativePath(query.trim()) && currentProjectDirectory === null;

export const canSubmitBrowsePath = (input: BrowseSubmitInput): boolean =>
  input.isBrowsing && input.environmentConnected && !relativePathBlocked(input.query, input.currentProjectDirectory);

/** With a trailing separator the directory the server resolved; else the entry named exactly; else the typed text. */
export const browseSubmitPath = (input: Pick<BrowseSubmitInput, "query" | "resolvedDirectory" | "exactEntryPath">): string => {
  const trimmed = input.query.trim();
  if (hasTrailingPathSeparator(input.query)) return input.resolvedDirectory ?? trimmed;
  return input.exactEntryPath ?? trimmed;
};

export const browsePathWillBeCreated = (input: BrowseSubmitInput): boolean => {
  if (!canSubmitBrowsePath(input) || input.directoryLoading || input.query.trim() === "" || input.directoryRowHighlighted) return false;
  return hasTrailingPathSeparator(input.query) ? input.directoryFailed : input.exactEntryPath === null;
};

export const browseSubmitLabel = (input: { readonly cloneStep: boolean; readonly willCreate: boolean; readonly cloning: boolean }): string => {
  if (input.cloneStep) return input.cloning ? "Cloning" : input.willCreate ? "Create & Clone" : "Clone";
  return input.willCreate ? "Create & Add" : "Add";
};

/** Enter submits; with a directory row highlighted (Enter opens the row) it takes the platform's modifier. */
export const browseSubmitKeyHint = (directoryRowHighlighted: boolean, clientPlatform: string): string =>
  directoryRowHighlighted ? `${isMacBrowsePlatform(clientPlatform) ? "⌘" : "Ctrl"} Enter` : "Enter";

/** The initial folder of the native picker: the browsed directory, resolved against the current project. */
export const pickerInitialPath = (input: {
  readonly query: string;
  readonly resolvedDirectory: string | null;
  readonly directoryPart: string;
  readonly currentProjectDirectory: string | null;
}): string | null => {
  const trimmed = input.query.trim();
  if (trimmed === "") return null;
  const base = hasTrailingPathSeparator(input.query) ? (input.resolvedDirectory ?? trimmed) : input.directoryPart || trimmed;
  const resolved = resolveProjectPathForDispatch(base, input.currentProjectDirectory);
  return resolved === "" ? null : resolved;
};

export const nativePickerLabel = (clientPlatform: string): string =>
  `Open in ${isMacBrowsePlatform(clientPlatform) ? "Finder" : isWindowsBrowsePlatform(clientPlatform) ? "Explorer" : "Files"}`;

export interface ProviderForDefault {
  readonly instanceId: string;
  readonly driver: string;
  readonly enabled: boolean;
  readonly installed: boolean;
  readonly availability?: string | undefined;
  readonly models: ReadonlyArray<{ readonly slug: string }>;
}

/**
 * A new project's default model: the first usable provider (enabled, installed, not unavailable) with its driver's
 * default model when the provider lists it, else the provider's first model; none without a usable provider.
 */
export const resolveDefaultProviderModelSelection = (providers: ReadonlyArray<ProviderForDefault> | null | undefined): ModelSelection | null => {
  const provider = (providers ?? []).find((entry) => entry.enabled && entry.installed && entry.availability !== "unavailable");
  if (!provider) return null;
  const preferred = DEFAULT_MODEL_BY_PROVIDER[provider.driver] ?? DEFAULT_MODEL;
  const model = provider.models.some((entry) => entry.slug === preferred) ? preferred : (provider.models[0]?.slug ?? preferred);
  return { instanceId: provider.instanceId, model } as ModelSelection;
};

export const errorMessageOr = (error: unknown, fallback: string): string => {
  const message = error instanceof Error ? error.message : typeof error === "object" && error !== null && "message" in error ? String((error as { message: unknown }).message) : null;
  return message && message.trim() !== "" ? message : fallback;
};
