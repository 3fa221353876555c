import { describe, expect, it } from "vitest";
import {
  scriptPreviewHostLabel,
  scriptPreviewUrl,
  scriptsWithPreview,
  shouldAutoOpenScriptPreview,
  nextProjectScriptId,
  preferredProjectScript,
  primaryProjectScript,
  projectScriptIdFromCommand,
  rememberLastInvokedScript,
  scriptsWithAddedScript,
  scriptsWithUpdatedScript,
} from "./projectScripts.logic.ts";

const script = (id: string, runOnWorktreeCreate = false) => ({ id, name: id, command: `echo ${id}`, icon: "play" as const, runOnWorktreeCreate });

describe("project script ids", () => {
  it.each([
    { name: "Run Tests!", taken: [], id: "run-tests" },
    { name: "Run Tests!", taken: ["run-tests"], id: "run-tests-2" },
    { name: "!!!", taken: [], id: "script" },
    { name: "  Build -- Docs  ", taken: [], id: "build-docs" },
    { name: "a".repeat(30), taken: [], id: "a".repeat(24) },
    {
      name: "x".repeat(24),
      taken: ["x".repeat(24), ...Array.from({ length: 8 }, (_, i) => `${"x".repeat(22)}-${i + 2}`)],
      id: `${"x".repeat(21)}-10`,
    },
  ])("$name over $taken.length taken ids gives $id", ({ name, taken, id }) => {
    expect(nextProjectScriptId(name, taken)).toBe(id);
  });

  it.each([
    { text: " script.run-tests.run ", id: "run-tests" },
    { text: "script.Run.run", id: null },
    { text: `script.${"a".repeat(25)}.run`, id: null },
    { text: "script.-x.run", id: null },
    { text: "terminal.toggle", id: null },
  ])("reads the script id of $text", ({ text, id }) => {
    expect(projectScriptIdFromCommand(text)).toBe(id);
  });
});

describe("project script list", () => {
  it("runs the last-run script when it still exists, else the first that is not the setup script", () => {
    const scripts = [script("setup", true), script("dev"), script("test")];
    expect(preferredProjectScript(scripts, "test")?.id).toBe("test");
    expect(preferredProjectScript(scripts, "deleted")?.id).toBe("dev");
    expect(primaryProjectScript([script("setup", true)])?.id).toBe("setup");
    expect(primaryProjectScript([])).toBeNull();
  });

  it("keeps one setup script: a new or updated setup script takes the flag from the other", () => {
    const added = scriptsWithAddedScript([script("setup", true), script("dev")], script("install", true), true);
    expect(added.map((entry) => [entry.id, entry.runOnWorktreeCreate])).toEqual([
      ["setup", false],
      ["dev", false],
      ["install", true],
    ]);
    const updated = scriptsWithUpdatedScript([script("setup", true), script("dev")], "dev", { ...script("dev"), command: "npm run dev" }, false);
    expect(updated.map((entry) => [entry.id, entry.runOnWorktreeCreate, entry.command])).toEqual([
      ["setup", true, "echo setup"],
      ["dev", false, "npm run dev"],
    ]);
  });

  it("remembers the last-run script per project, keeping the map when nothing changes", () => {
    const map = { p1: "dev" };
    expect(rememberLastInvokedScript(map, "p1", "dev")).toBe(map);
    expect(rememberLastInvokedScript(map, "p2", "test")).toEqual({ p1: "dev", p2: "test" });
  });
});

describe("script previews", () => {
  const script = (previewUrl?: string, autoOpenPreview?: boolean) => ({
    id: "dev",
    name: "Dev",
    ...(previewUrl !== undefined ? { previewUrl } : {}),
    ...(autoOpenPreview !== undefined ? { autoOpenPreview } : {}),
  });

  it("reads the trimmed address, none when blank or absent", () => {
    expect(scriptPreviewUrl(script("  http://localhost:5173/ "))).toBe("http://localhost:5173/");
    expect(scriptPreviewUrl(script("   "))).toBeNull();
    expect(scriptPreviewUrl(script())).toBeNull();
  });

  it.each([
    { previewUrl: "http://localhost:5173", auto: true, supported: true, expected: true },
    { previewUrl: "http://localhost:5173", auto: true, supported: false, expected: false },
    { previewUrl: "http://localhost:5173", auto: false, supported: true, expected: false },
    { previewUrl: " ", auto: true, supported: true, expected: false },
  ])("opens automatically: $previewUrl auto=$auto supported=$supported -> $expected", ({ previewUrl, auto, supported, expected }) => {
    expect(shouldAutoOpenScriptPreview(script(previewUrl, auto), supported)).toBe(expected);
  });

  it("offers the scripts with an address, none without the in-app preview", () => {
    const scripts = [script("http://localhost:3000"), script(), script(" ")];
    expect(scriptsWithPreview(scripts, true)).toEqual([scripts[0]]);
    expect(scriptsWithPreview(scripts, false)).toEqual([]);
  });

  it("labels an address by host and port, or whole when it does not parse", () => {
    expect(scriptPreviewHostLabel("http://localhost:5173/app?x=1")).toBe("localhost:5173");
    expect(scriptPreviewHostLabel("localhost:5173")).toBe("localhost:5173");
    expect(scriptPreviewHostLabel("not a url")).toBe("not a url");
  });
});
