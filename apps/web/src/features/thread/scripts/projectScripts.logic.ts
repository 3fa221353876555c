// The rules of a project's script list: ids made from names, the run command of a script, the one setup script,
// the script a plain "run" means, and the last-run memory per project.
import type { ProjectScript } from "@kavri/contracts";

export const MAX_SCRIPT_ID_LENGTH = 24;
const MAX_SUFFIX = 9999;
const SCRIPT_ID = "[a-z0-9][a-z0-9-]{0,23}";
export const SCRIPT_RUN_COMMAND_PATTERN = new RegExp(`^script\\.(${SCRIPT_ID})\\.run$`);

const trimHyphens = (text: string): string => text.replace(/^-+|-+$/g, "");

const baseScriptId = (name: string): string => {
  const slug = trimHyphens(name.trim().toLowerCase().replace(/[^a-z0-9]+/g, "-"));
  if (slug === "") return "script";
  if (slug.length <= MAX_SCRIPT_ID_LENGTH) return slug;
  const cut = trimHyphens(slug.slice(0, MAX_SCRIPT_ID_LENGTH));
  return cut === "" ? "script" : cut;
};

/** The id a new script of this name gets: its slug, or the slug with "-2", "-3", … (cut to fit 24 characters). */
export const nextProjectScriptId = (name: string, existingIds: Iterable<string>, now: () => number = Date.now): string => {
  const taken = new Set(existingIds);
  const base = baseScriptId(name);
  if (!taken.has(base)) return base;
  for (let n = 2; n <= MAX_SUFFIX; n++) {
    let candidate = `${base}-${n}`;
    if (candidate.length > MAX_SCRIPT_ID_LENGTH) candidate = `${base.slice(0, Math.max(1, MAX_SCRIPT_ID_LENGTH - String(n).length - 1))}-${n}`;
    if (!taken.has(candidate)) return candidate;
  }
  return `${base}-${now()}`.slice(0, MAX_SCRIPT_ID_LENGTH);
};

export const commandForProjectScript = (id: string): string => `script.${id}.run`;

/** The script id of a run command, or null for any other text. */
export const projectScriptIdFromCommand = (text: string): string | null => SCRIPT_RUN_COMMAND_PATTERN.exec(text.trim())?.[1] ?? null;

/** What a plain "run" runs: the first script that is not the setup script, else the first. */
export const primaryProjectScript = <S extends Pick<ProjectScript, "runOnWorktreeCreate">>(scripts: ReadonlyArray<S>): S | null =>
  scripts.find((script) => !script.runOnWorktreeCreate) ?? scripts[0] ?? null;

/** The script the header offers first: the last one run when it still exists, else the primary one. */
export const preferredProjectScript = <S extends Pick<ProjectScript, "id" | "runOnWorktreeCreate">>(
  scripts: ReadonlyArray<S>,
  preferredId: string | null,
): S | null => scripts.find((script) => script.id === preferredId) ?? primaryProjectScript(scripts);

export const rememberLastInvokedScript = (
  map: Readonly<Record<string, string>>,
  projectId: string,
  scriptId: string,
): Readonly<Record<string, string>> => (map[projectId] === scriptId ? map : { ...map, [projectId]: scriptId });

const withSetupFlag = <S extends Pick<ProjectScript, "id" | "runOnWorktreeCreate">>(scripts: ReadonlyArray<S>, setupId: string | null): Array<S> =>
  scripts.map((script) => (setupId !== null && script.id !== setupId && script.runOnWorktreeCreate ? { ...script, runOnWorktreeCreate: false } : script));

/** The list with the script appended; a new setup script takes the flag from any other (one per project). */
export const scriptsWithAddedScript = <S extends Pick<ProjectScript, "id" | "runOnWorktreeCreate">>(
  scripts: ReadonlyArray<S>,
  script: S,
  runOnWorktreeCreate: boolean,
): Array<S> => [...withSetupFlag(scripts, runOnWorktreeCreate ? script.id : null), script];

export const scriptsWithUpdatedScript = <S extends Pick<ProjectScript, "id" | "runOnWorktreeCreate">>(
  scripts: ReadonlyArray<S>,
  id: string,
  updated: S,
  runOnWorktreeCreate: boolean,
): Array<S> => withSetupFlag(scripts, runOnWorktreeCreate ? id : null).map((script) => (script.id === id ? updated : script));

export const scriptsWithoutScript = <S extends Pick<ProjectScript, "id">>(scripts: ReadonlyArray<S>, id: string): Array<S> =>
  scripts.filter((script) => script.id !== id);

export const deletedProjectScriptToastTitle = (scripts: ReadonlyArray<Pick<ProjectScript, "id" | "name">>, id: string): string =>
  `Deleted action "${scripts.find((script) => script.id === id)?.name ?? "Unknown"}"`;

type PreviewScript = Pick<ProjectScript, "previewUrl" | "autoOpenPreview">;

/** The address a script's preview opens: its trimmed preview URL, or null when it has none. */
export const scriptPreviewUrl = (script: PreviewScript): string | null => {
  const url = script.previewUrl?.trim() ?? "";
  return url === "" ? null : url;
};

/** Whether running the script opens its preview too: the in-app preview exists and the script asks for it. */
export const shouldAutoOpenScriptPreview = (script: PreviewScript, previewSupported: boolean): boolean =>
  previewSupported && script.autoOpenPreview === true && scriptPreviewUrl(script) !== null;

/** The scripts the menu offers a preview of; none without the in-app preview. */
export const scriptsWithPreview = <S extends PreviewScript>(scripts: ReadonlyArray<S>, previewSupported: boolean): ReadonlyArray<S> =>
  previewSupported ? scripts.filter((script) => scriptPreviewUrl(script) !== null) : [];

/** What the menu shows beside a preview entry: the address's host and port, or the whole text when it does not parse. */
export const scriptPreviewHostLabel = (url: string): string => {
  try {
    const parsed = new URL(url);
    return parsed.host === "" ? url : parsed.host;
  } catch {
    return url;
  }
};
