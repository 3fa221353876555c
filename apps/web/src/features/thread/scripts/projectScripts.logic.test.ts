import { describe, expect, it } from "vitest";
import {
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
