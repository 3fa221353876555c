import { describe, expect, test } from "vitest";
import {
  getProjectFilePickerMatches,
  normalizeProjectFileQuery,
  projectFilePickerEmptyText,
  projectFileSearchQuery,
  splitHighlights,
} from "./projectFilePicker.logic.ts";

describe("project file picker rows", () => {
  test.each([
    ["@./src/App", "srcapp"],
    ["  @@//.Foo Bar ", "foobar"],
    ["", ""],
    ["@", ""],
  ])("%j normalises to %j", (raw, expected) => {
    expect(normalizeProjectFileQuery(raw)).toBe(expected);
  });

  test("the server is asked without the mention prefix, the path kept for its substring search", () => {
    expect(projectFileSearchQuery("  @./src/App ")).toBe("src/App");
    expect(projectFileSearchQuery("@")).toBe("");
  });

  test("server order kept, directories skipped, the query's characters bolded in order", () => {
    const rows = getProjectFilePickerMatches(
      [
        { path: "src/App.tsx", kind: "file" },
        { path: "src", kind: "directory" },
        { path: "lib/unrelated.ts", kind: "file" },
      ],
      "@./src/App",
    );
    expect(rows.map((row) => row.path)).toEqual(["src/App.tsx", "lib/unrelated.ts"]);
    const [app, unrelated] = rows;
    expect(Array.from(app!.pathHighlights, (index) => app!.path[index])).toEqual(["s", "r", "c", "A", "p", "p"]);
    expect(app!.nameHighlights).toEqual([]); // "App.tsx" lacks s, r, c
    expect(unrelated!.pathHighlights).toEqual([]);
    expect(splitHighlights("src/App.tsx", app!.pathHighlights)).toEqual([
      { text: "src", bold: true },
      { text: "/", bold: false },
      { text: "App", bold: true },
      { text: ".tsx", bold: false },
    ]);
  });

  test("limits and empty texts", () => {
    const many = Array.from({ length: 5 }, (_, i) => ({ path: `f${i}`, kind: "file" as const }));
    expect(getProjectFilePickerMatches(many, "f", 2)).toHaveLength(2);
    expect(getProjectFilePickerMatches(many, "f", 0)).toEqual([]);
    expect(projectFilePickerEmptyText({ error: "boom", pending: true, query: "a" })).toBe("boom");
    expect(projectFilePickerEmptyText({ error: null, pending: true, query: "a" })).toBe("Searching workspace files…");
    expect(projectFilePickerEmptyText({ error: null, pending: true, query: "" })).toBe("Indexing workspace files…");
    expect(projectFilePickerEmptyText({ error: null, pending: false, query: "a" })).toBe("No matching files.");
    expect(projectFilePickerEmptyText({ error: null, pending: false, query: "" })).toBe("No files found.");
  });
});
