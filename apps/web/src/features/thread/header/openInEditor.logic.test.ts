import { describe, expect, it, vi } from "vitest";
import {
  openInPreferredEditor,
  PreferredEditorEnvironmentRequiredError,
  PreferredEditorUnavailableError,
  resolveEffectivePreferredEditor,
  resolveOpenInOptions,
} from "./openInEditor.logic.ts";

describe("resolveOpenInOptions", () => {
  it("keeps the fixed order of the available editors and names the file manager by platform", () => {
    expect(resolveOpenInOptions("Linux x86_64", ["file-manager", "zed", "vscode"])).toEqual([
      { label: "VS Code", value: "vscode", kind: "brand" },
      { label: "Zed", value: "zed", kind: "brand" },
      { label: "Files", value: "file-manager", kind: "generic" },
    ]);
    expect(resolveOpenInOptions("MacIntel", ["file-manager"])[0]?.label).toBe("Finder");
    expect(resolveOpenInOptions("Win32", ["file-manager"])[0]?.label).toBe("Explorer");
    expect(resolveOpenInOptions("Linux", [])).toEqual([]);
  });
});

describe("preferred editor", () => {
  it("falls back to the first available editor in the known order without storing it", () => {
    expect(resolveEffectivePreferredEditor("cursor", ["zed", "vscode"])).toBe("vscode");
    expect(resolveEffectivePreferredEditor("zed", ["zed", "vscode"])).toBe("zed");
    expect(resolveEffectivePreferredEditor(null, [])).toBeNull();
  });

  it("opening stores the fallback it used and sends the path with that editor", async () => {
    const open = vi.fn(async () => undefined);
    const store = vi.fn();
    await expect(openInPreferredEditor(open, "env", ["zed"], "/repo/a.ts", { stored: "cursor", store })).resolves.toBe("zed");
    expect(store).toHaveBeenCalledWith("zed");
    expect(open).toHaveBeenCalledWith("env", { cwd: "/repo/a.ts", editor: "zed" });
  });

  it("fails typed without an environment or an editor, and passes the command's failure on", async () => {
    const open = vi.fn(async () => undefined);
    const preference = { stored: null, store: vi.fn() };
    await expect(openInPreferredEditor(open, null, ["zed"], "/x", preference)).rejects.toThrow(
      new PreferredEditorEnvironmentRequiredError("/x").message,
    );
    await expect(openInPreferredEditor(open, "env", [], "/x", preference)).rejects.toBeInstanceOf(PreferredEditorUnavailableError);
    await expect(openInPreferredEditor(open, "env", [], "/x", preference)).rejects.toThrow("No available editor can open /x in environment env.");
    expect(open).not.toHaveBeenCalled();
    const failing = vi.fn(async () => {
      throw new Error("spawn failed");
    });
    await expect(openInPreferredEditor(failing, "env", ["zed"], "/x", preference)).rejects.toThrow("spawn failed");
  });
});
