// Browsing a server's file system while adding a project: what the typed text browses, which entries it shows, and
// a coordinator that lets only the newest navigation commit its listing.
import { WS_METHODS, type FilesystemBrowseInput, type FilesystemBrowseResult } from "@kavri/contracts";
import {
  canNavigateUp,
  getBrowseDirectoryPath,
  getBrowseLeafPathSegment,
  getBrowseParentPath,
  hasTrailingPathSeparator,
  isFilesystemBrowseQuery,
} from "@kavri/shared";
import { createEnvironmentRpcQueryAtomFamily, type EnvironmentStateRuntime } from "./environment.ts";

export interface FilesystemBrowsePath {
  readonly isBrowsing: boolean;
  readonly directoryPath: string;
  readonly filterText: string;
  readonly parentPath: string | null;
  readonly canNavigateUp: boolean;
}

const NOT_BROWSING: FilesystemBrowsePath = {
  isBrowsing: false,
  directoryPath: "",
  filterText: "",
  parentPath: null,
  canNavigateUp: false,
};

export const getFilesystemBrowsePath = (query: string, platformName: string, enabled = true): FilesystemBrowsePath => {
  if (!enabled || !isFilesystemBrowseQuery(query, platformName)) return NOT_BROWSING;
  const directoryPath = getBrowseDirectoryPath(query);
  return {
    isBrowsing: true,
    directoryPath,
    filterText: hasTrailingPathSeparator(query) ? "" : getBrowseLeafPathSegment(query),
    parentPath: getBrowseParentPath(directoryPath),
    canNavigateUp: canNavigateUp(directoryPath),
  };
};

/** Entries whose names start with the query (letter case ignored); dot entries only when the query starts with one. */
export const filterFilesystemBrowseEntries = <E extends { readonly name: string }>(
  entries: ReadonlyArray<E>,
  query: string,
): { readonly visible: Array<E>; readonly exact: E | null } => {
  const lowered = query.toLowerCase();
  const showHidden = query.startsWith(".");
  const visible = entries.filter(
    (entry) => (showHidden || !entry.name.startsWith(".")) && entry.name.toLowerCase().startsWith(lowered),
  );
  const exact = query === "" ? null : (visible.find((entry) => entry.name === query) ?? null);
  return { visible, exact };
};

/** Each run takes a generation; only a run that no newer run or invalidation overtook commits. */
export const createBrowseNavigationCoordinator = () => {
  let generation = 0;
  return {
    run: async <A>(load: () => Promise<A>, commit: (value: A) => void): Promise<boolean> => {
      const mine = ++generation;
      const value = await load();
      if (mine !== generation) return false;
      commit(value);
      return true;
    },
    invalidate: (): void => {
      generation++;
    },
  };
};

export const canPreloadBrowsePath = (connectionPhase: string): boolean => connectionPhase === "connected";

export const createFilesystemEnvironmentAtoms = (runtime: EnvironmentStateRuntime) => ({
  browse: createEnvironmentRpcQueryAtomFamily<FilesystemBrowseInput, FilesystemBrowseResult>(runtime, {
    label: "filesystem-browse",
    tag: WS_METHODS.filesystemBrowse,
  }),
});
