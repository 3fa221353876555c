// The scripts a project declares in its own file, offered for import in the scripts menu.
import { KAVRI_PROJECT_FILE_NAME, type KavriProjectFileScript } from "@kavri/contracts";
import { createMemo, type Accessor } from "solid-js";
import { decodeProjectFileScripts } from "../threadViewParts.logic.ts";

export interface ProjectFileContents {
  readonly contents: string;
  readonly truncated: boolean;
}

/**
 * Reads one workspace file while `enabled` holds; the app binds it to the environment's file query (which also
 * lays an editor's unsaved text over it).
 */
export type ProjectFileQuery = (
  environmentId: Accessor<string | null>,
  workspacePath: Accessor<string | null>,
  relativePath: string,
  enabled: Accessor<boolean>,
) => Accessor<ProjectFileContents | null>;

export const createKavriProjectFileScripts = (
  environmentId: Accessor<string | null>,
  workspacePath: Accessor<string | null>,
  query: ProjectFileQuery,
): Accessor<ReadonlyArray<KavriProjectFileScript>> => {
  const file = query(environmentId, workspacePath, KAVRI_PROJECT_FILE_NAME, () => workspacePath() !== null);
  return createMemo(() => decodeProjectFileScripts(workspacePath() === null ? null : file()));
};
