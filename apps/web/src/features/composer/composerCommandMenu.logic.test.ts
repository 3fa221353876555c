import type { ProviderDriverKind, ServerProviderSkill } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import {
  buildPathItems,
  buildSkillItems,
  buildSlashItems,
  composerCommandMenuEmptyText,
  extendRangeForTrailingSpace,
  formatProviderSkillInstallSource,
  searchProviderSkills,
  groupCommandItems,
  moveComposerMenuHighlight,
  resolveComposerMenuActiveItemId,
  scoreSlashCommandItem,
  type SlashCommandItem,
} from "./composerCommandMenu.logic.ts";

const claude = "claudeAgent" as ProviderDriverKind;
const commands = [
  { name: "review-pr", description: "Review a pull request" },
  { name: "compact", description: "Shrink the conversation to a summary of the model" },
];
const ids = (items: ReadonlyArray<{ id: string }>) => items.map((item) => item.id);

describe("slash commands", () => {
  it("an empty query lists /model then the provider's commands in grouped sections", () => {
    const items = buildSlashItems(claude, commands, "");
    expect(ids(items)).toEqual(["slash:model", "provider-slash-command:claudeAgent:review-pr", "provider-slash-command:claudeAgent:compact"]);
    expect(groupCommandItems(items, "slash-command", true).map((group) => [group.id, group.label, group.items.length])).toEqual([
      ["built-in", "Built-in", 1],
      ["provider", "Provider", 2],
    ]);
    expect(groupCommandItems(buildSlashItems(claude, commands, "mo"), "slash-command", false)).toMatchObject([{ id: "default", label: null }]);
  });

  it.each([
    ["mod", ["slash:model", "provider-slash-command:claudeAgent:compact"]],
    ["//mod", ["slash:model", "provider-slash-command:claudeAgent:compact"]],
    ["model", ["slash:model", "provider-slash-command:claudeAgent:compact"]],
    ["pr", ["provider-slash-command:claudeAgent:review-pr"]],
    ["zzz", []],
  ])("ranks %j", (query, expected) => {
    expect(ids(buildSlashItems(claude, commands, query))).toEqual(expected);
  });

  it("scores exact, boundary and description matches", () => {
    const [model, review, compact] = buildSlashItems(claude, commands, "") as SlashCommandItem[];
    expect(scoreSlashCommandItem(model!, "model")).toBe(0);
    expect(scoreSlashCommandItem(review!, "pr")).toBe(25);
    expect(scoreSlashCommandItem(compact!, "model")).toBeGreaterThanOrEqual(20);
  });

  it("a provider command without description shows its hint, else a default", () => {
    const items = buildSlashItems(claude, [{ name: "a", input: { hint: "file" } }, { name: "b" }], "");
    expect(items.map((item) => item.description)).toEqual(["Switch response model for this thread", "file", "Run provider command"]);
  });
});

describe("paths and skills", () => {
  it("a path item is labelled by its base name and described by its folder", () => {
    expect(buildPathItems([{ path: "src/app.ts", kind: "file" }, { path: "docs", kind: "directory" }])).toMatchObject([
      { id: "path:file:src/app.ts", label: "app.ts", description: "src" },
      { id: "path:directory:docs", label: "docs", description: "" },
    ]);
  });

  it("skills: enabled only, matched in descriptions too, one Skills section, descriptions by precedence", () => {
    const skills: ServerProviderSkill[] = [
      { name: "deploy-app", path: "/p/deploy", enabled: true, scope: "project" },
      { name: "lint", path: "/p/lint", enabled: true, description: "Check style" },
      { name: "hidden", path: "/p/h", enabled: false },
    ];
    const all = buildSkillItems(claude, skills, "");
    expect(all.map((item) => [item.label, item.description])).toEqual([
      ["Deploy App", "project skill"],
      ["Lint", "Check style"],
    ]);
    expect(ids(buildSkillItems(claude, skills, "$STYLE"))).toEqual(["skill:claudeAgent:lint"]);
    expect(groupCommandItems(all, "skill", true)).toMatchObject([{ id: "skills", label: "Skills" }]);
    expect(groupCommandItems([], "skill", true)).toEqual([]);
  });

  it("ranks skills: a name match above a description match, an exact name above a display-name prefix", () => {
    const skill = (name: string, extra: Partial<ServerProviderSkill> = {}): ServerProviderSkill => ({ name, path: `/p/${name}`, enabled: true, ...extra });
    const names = (found: ReadonlyArray<ServerProviderSkill>) => found.map((entry) => entry.name);
    const skills = [skill("notes", { description: "Helps rev up a change" }), skill("review"), skill("off", { enabled: false, description: "rev" })];
    expect(names(searchProviderSkills(skills, "$rev"))).toEqual(["review", "notes"]);
    expect(names(searchProviderSkills(skills, "$$review"))).toEqual(["review"]);
    expect(names(searchProviderSkills(skills, "$$"))).toEqual(["notes", "review"]);
    const exact = [skill("deployer", { displayName: "Deploy tools" }), skill("deploy")];
    expect(names(searchProviderSkills(exact, "deploy"))).toEqual(["deploy", "deployer"]);
    expect(names(searchProviderSkills(exact, "deploy", 1))).toEqual(["deploy"]);
    expect(names(searchProviderSkills([skill("zeta", { displayName: "   " }), skill("alpha-beta")], "a"))).toEqual(["alpha-beta", "zeta"]);
  });

  it.each([
    [{ path: "/home/u/.codex/plugins/x/SKILL.md", scope: "user" }, "App"],
    [{ path: "C:\\u\\.agents\\plugins\\x", scope: undefined }, "App"],
    [{ path: "C:\\Users\\u\\.codex\\plugins\\x\\SKILL.md", scope: "system" }, "App"],
    [{ path: "/x", scope: " System " }, "System"],
    [{ path: "/x", scope: "workspace" }, "Project"],
    [{ path: "/x", scope: "personal" }, "Personal"],
    [{ path: "/x", scope: "team_shared" }, "Team Shared"],
    [{ path: "/x", scope: undefined }, null],
  ])("install source of %j is %j", (skill, expected) => {
    expect(formatProviderSkillInstallSource(skill)).toBe(expected);
  });
});

describe("menu state", () => {
  it.each([
    ["skill", true, undefined, "Searching workspace skills..."],
    ["skill", false, undefined, "No skills found. Try / to browse provider commands."],
    ["path", true, undefined, "Searching workspace files..."],
    ["path", false, undefined, "No matching files or folders."],
    ["slash-command", false, undefined, "No matching command."],
    ["path", false, "Custom", "Custom"],
  ] as const)("empty text for %s loading=%s", (kind, loading, custom, expected) => {
    expect(composerCommandMenuEmptyText(kind, loading, custom)).toBe(expected);
  });

  const items = buildPathItems([
    { path: "a", kind: "file" },
    { path: "b", kind: "file" },
    { path: "c", kind: "file" },
  ]);
  it("the highlight survives a late list under the same key and resets on a new key or a vanished row", () => {
    const base = { items, highlightedItemId: "path:file:b", highlightedSearchKey: "path:a" };
    expect(resolveComposerMenuActiveItemId({ ...base, currentSearchKey: "path:a" })).toBe("path:file:b");
    expect(resolveComposerMenuActiveItemId({ ...base, currentSearchKey: "path:ab" })).toBe("path:file:a");
    expect(resolveComposerMenuActiveItemId({ ...base, highlightedItemId: "path:file:z", currentSearchKey: "path:a" })).toBe("path:file:a");
    expect(resolveComposerMenuActiveItemId({ ...base, items: [], currentSearchKey: "path:a" })).toBeNull();
  });

  it.each([
    [null, "ArrowUp", "path:file:c"],
    [null, "ArrowDown", "path:file:a"],
    ["path:file:c", "ArrowDown", "path:file:a"],
    ["path:file:a", "ArrowUp", "path:file:c"],
    ["path:file:a", "ArrowDown", "path:file:b"],
  ] as const)("from %s, %s lands on %s", (from, key, expected) => {
    expect(moveComposerMenuHighlight(items, from, key)).toBe(expected);
  });

  it("reuses one following space", () => {
    expect(extendRangeForTrailingSpace("@ap rest", 3, "[app](app) ")).toBe(4);
    expect(extendRangeForTrailingSpace("@ap", 3, "[app](app) ")).toBe(3);
    expect(extendRangeForTrailingSpace("/model x", 6, "")).toBe(6);
  });
});
