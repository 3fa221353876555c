import { describe, expect, it, vi } from "vitest";
import {
  buildBrowseGroups,
  buildProjectActionItems,
  buildRootGroups,
  buildThreadActionItems,
  enumerateCommandPaletteItems,
  filterCommandPaletteGroups,
  getCommandPaletteInputPlaceholder,
  getCommandPaletteMode,
  messageMatchesByThread,
  normalizeSearchText,
  rankCommandPaletteItem,
  splitHighlightedSearchText,
  type CommandPaletteActionItem,
  type CommandPaletteGroup,
} from "./CommandPalette.logic.ts";

const action = (value: string, ...searchTerms: string[]): CommandPaletteActionItem => ({
  kind: "action",
  value,
  searchTerms,
  title: value,
  icon: null,
  run: async () => undefined,
});
const values = (groups: ReadonlyArray<CommandPaletteGroup>) => groups.map((group) => [group.value, group.items.map((item) => item.value)]);

describe("search text and ranking", () => {
  it("normalizes blanks and case", () => {
    expect(normalizeSearchText("  New\t THREAD \n in ")).toBe("new thread in");
  });

  const cases: ReadonlyArray<[string, string[], number]> = [
    ["equal to the first term", ["settings", "x"], 1003],
    ["starting the first term", ["settings page"], 1002],
    ["inside the first term", ["open settings"], 1001],
    ["only in the second term", ["x", "my settings"], 901],
    ["empty terms do not count as positions", ["", "settings"], 1003],
    ["across two terms only", ["set", "tings"], 0],
    ["no terms", [], 0],
  ];
  it.each(cases)("an item with the query %s ranks %d", (_name, terms, rank) => {
    expect(rankCommandPaletteItem({ searchTerms: terms }, "settings")).toBe(rank);
  });
});

describe("filtering groups", () => {
  const actions: CommandPaletteGroup = {
    value: "actions",
    label: "Actions",
    items: [action("contains", "open the file picker"), action("starts", "file picker"), action("equals", "file"), action("add", "add project", "folder")],
  };
  const recent: CommandPaletteGroup = { value: "recent-threads", label: "Recent Threads", items: [action("thread:r", "file fixes")] };
  const projects = [action("project:e:p", "filer", "/w/filer")];
  const threads = [action("thread:a", "file a"), action("thread:b", "nothing", "", "", "a file snippet")];
  const filter = (query: string, isInSubmenu = false) =>
    values(filterCommandPaletteGroups({ activeGroups: [actions, recent], query, isInSubmenu, projectSearchItems: projects, threadSearchItems: threads }));

  it("shows every active group unchanged without a query", () => {
    expect(filter("  ")).toEqual([
      ["actions", ["contains", "starts", "equals", "add"]],
      ["recent-threads", ["thread:r"]],
    ]);
  });

  it("shows the whole actions group for a lone >, and matching actions for > and a word", () => {
    expect(filter(">")).toEqual([["actions", ["contains", "starts", "equals", "add"]]]);
    expect(filter("> folder")).toEqual([["actions", ["add"]]]);
  });

  it("ranks equal over starting over containing, drops the recent list and adds project and thread search groups", () => {
    expect(filter("file")).toEqual([
      ["actions", ["equals", "starts", "contains"]],
      ["projects-search", ["project:e:p"]],
      ["threads-search", ["thread:a", "thread:b"]],
    ]);
  });

  it("keeps a page's own groups (the recent list too) and adds no search groups on a page", () => {
    expect(filter("file", true)).toEqual([
      ["actions", ["equals", "starts", "contains"]],
      ["recent-threads", ["thread:r"]],
    ]);
  });

  it("shows a match across two terms after single-term matches and drops emptied groups", () => {
    const group: CommandPaletteGroup = { value: "actions", label: "Actions", items: [action("across", "new", "thread"), action("single", "a new thread")] };
    expect(values(filterCommandPaletteGroups({ activeGroups: [group], query: "new thread", isInSubmenu: false, projectSearchItems: [], threadSearchItems: [] }))).toEqual([
      ["actions", ["single", "across"]],
    ]);
    expect(filterCommandPaletteGroups({ activeGroups: [group], query: "zzz", isInSubmenu: false, projectSearchItems: [], threadSearchItems: [] })).toEqual([]);
  });
});

describe("item builders", () => {
  it("numbers the first nine items and strips the shortcut from later ones", () => {
    const items = Array.from({ length: 11 }, (_, index) => ({ ...action(`i${index}`), shortcutCommand: "chat.new" }));
    const numbered = enumerateCommandPaletteItems(items);
    expect(numbered.map((item) => item.shortcutCommand)).toEqual([
      ...Array.from({ length: 9 }, (_, index) => `thread.jump.${index + 1}`),
      undefined,
      undefined,
    ]);
    expect("shortcutCommand" in numbered[9]!).toBe(false);
  });

  it("makes one project item per project with its value, terms and run", async () => {
    const run = vi.fn(async () => undefined);
    const [item] = buildProjectActionItems({
      projects: [{ id: "p1", environmentId: "e1", title: "App", workspaceRoot: "/w/app" }],
      valuePrefix: "new-thread-in",
      icon: () => "icon",
      run,
      extraSearchTerms: () => ["Group"],
    });
    expect(item).toMatchObject({ value: "new-thread-in:e1:p1", searchTerms: ["App", "/w/app", "Group"], title: "App", description: "/w/app" });
    await item!.run();
    expect(run).toHaveBeenCalledWith(expect.objectContaining({ id: "p1" }));
  });

  const thread = (id: string, overrides: Record<string, unknown> = {}) => ({
    id,
    environmentId: "e",
    projectId: "p",
    title: `T ${id}`,
    branch: null as string | null,
    createdAt: "2026-01-01T00:00:00.000Z",
    updatedAt: "2026-01-01T00:00:00.000Z",
    latestUserMessageAt: null as string | null,
    ...overrides,
  });
  const buildThreads = (threads: ReturnType<typeof thread>[], extra: Partial<Parameters<typeof buildThreadActionItems>[0]> = {}) =>
    buildThreadActionItems({
      threads,
      activeThreadId: "b",
      projectTitleById: new Map([["p", "Proj"]]),
      sortOrder: "updated_at",
      icon: null,
      run: async () => undefined,
      nowMs: Date.parse("2026-01-01T02:00:00.000Z"),
      ...extra,
    });

  it("sorts threads newest first, describes project, branch and the current thread, and applies the limit", () => {
    const items = buildThreads(
      [
        thread("a", { latestUserMessageAt: "2026-01-01T01:00:00.000Z", branch: "main" }),
        thread("b", { updatedAt: "2026-01-01T01:30:00.000Z" }),
        thread("c", { projectId: "other" }),
      ],
      { limit: 2 },
    );
    expect(items.map((item) => [item.value, item.description, item.searchTerms])).toEqual([
      ["thread:b", "Proj · Current thread", ["T b", "Proj", "", ""]],
      ["thread:a", "Proj · #main", ["T a", "Proj", "main", ""]],
    ]);
    expect(items[1]!.timestamp).toBe("1h ago");
  });

  it("gives a thread without project and branch no description unless it is the current one", () => {
    const [item] = buildThreads([thread("z", { projectId: "unknown" })]);
    expect(item!.description).toBeUndefined();
  });

  it("puts a message match's snippet in the search terms", () => {
    const [item] = buildThreads([thread("m")], { contentMatch: () => ({ source: "user", snippet: "the needle", query: "needle" }) });
    expect(item!.searchTerms[3]).toBe("the needle");
    expect(item!.threadContentMatch).toEqual({ source: "user", snippet: "the needle", query: "needle" });
  });

  it("lists .. first when the parent is reachable, then the entries, all keeping the palette open", async () => {
    const browseTo = vi.fn(async () => undefined);
    const [group] = buildBrowseGroups({
      entries: [{ name: "src", fullPath: "/w/src" }],
      browseQuery: "/w/",
      canBrowseUp: true,
      upIcon: null,
      directoryIcon: null,
      browseUp: async () => undefined,
      browseTo,
    });
    expect(group!.items.map((item) => [item.value, item.title, item.searchTerms, (item as CommandPaletteActionItem).keepOpen])).toEqual([
      ["browse:up", "..", ["/w/", ".."], true],
      ["browse:/w/src", "src", ["/w/", "/w/src", "src"], true],
    ]);
    await (group!.items[1] as CommandPaletteActionItem).run();
    expect(browseTo).toHaveBeenCalledWith("src");
  });

  it("builds root groups only for what exists", () => {
    expect(values(buildRootGroups({ actionItems: [action("a")], recentThreadItems: [] }))).toEqual([["actions", ["a"]]]);
  });
});

describe("modes, placeholders and marking", () => {
  it.each([
    [false, false, "root", "Search commands, projects, and threads..."],
    [false, true, "root-browse", "Enter project path (e.g. ~/projects/my-app)"],
    [true, false, "submenu", "Search..."],
    [true, true, "submenu-browse", "Enter path (e.g. ~/projects/my-app)"],
  ] as const)("submenu %s, browsing %s is %s", (isInSubmenu, isBrowsing, mode, placeholder) => {
    expect(getCommandPaletteMode({ isInSubmenu, isBrowsing })).toBe(mode);
    expect(getCommandPaletteInputPlaceholder(mode)).toBe(placeholder);
  });

  it.each([
    ["xAByab", "ab", [["x", false], ["AB", true], ["y", false], ["ab", true]]],
    ["ÄBC äbc", "äb", [["ÄBC ", false], ["äb", true], ["c", false]]],
    ["aaa", "aa", [["aa", true], ["a", false]]],
    ["text", "  ", [["text", false]]],
  ] as const)("marks %s for %s", (text, query, pieces) => {
    expect(splitHighlightedSearchText(text, query).map((piece) => [piece.text, piece.marked])).toEqual(pieces);
  });
});

describe("messageMatchesByThread", () => {
  const match = (threadId: string, source: string, snippet: string, messageCreatedAt: string | null) =>
    ({ environmentId: "env", threadId, projectId: "p", source, snippet, messageCreatedAt }) as never;

  it("keeps each thread's first message match and leaves out matches of the title itself", () => {
    const byThread = messageMatchesByThread([
      match("titled", "user", "Answer edit", null),
      match("titled", "user", "set the answer to 41", "2027-01-02T19:59:21.233Z"),
      match("said", "assistant", "the long answer", "2027-01-02T20:02:11.052Z"),
      match("said", "user", "a later answer", "2027-01-02T20:03:00.000Z"),
      match("only-title", "user", "Answer edit", null),
      match("system", "system", "an answer", "2027-01-02T20:04:00.000Z"),
    ]);
    expect([...byThread.entries()]).toEqual([
      ['["env","titled"]', { source: "user", snippet: "set the answer to 41" }],
      ['["env","said"]', { source: "assistant", snippet: "the long answer" }],
    ]);
  });
});
