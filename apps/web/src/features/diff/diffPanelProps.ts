// What the diff panel is given by its host.

export interface DiffPanelProps {
  /** The right panel uses "embedded". */
  readonly mode: "inline" | "sheet" | "sidebar" | "embedded";
  readonly environmentId: string;
  readonly threadId: string;
  /** Read once at mount. */
  readonly initialGitScope: "branch" | "unstaged";
}
