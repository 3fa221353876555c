// Diffs beside a thread and in its timeline: the changed-files card's rules (its tree, preview, auto-expansion and
// compact counts).

export * from "./changedFiles.logic.ts";
