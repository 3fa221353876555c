import { afterEach, describe, expect, test } from "vitest";
import { fileIconColor } from "./fileIconColors.ts";
import { ensureRavuviIconSprite, FILE_ICON_SPRITE_ID, hasSpecificRavuviIconForFileName, resolveRavuviIconForEntry } from "./fileIcons.ts";

describe("file icons", () => {
  test.each([
    ["src/app.ts", "code", "typescript"],
    ["src\\ui\\View.TSX", "code", "react"],
    ["tool.py", "code", "python"],
    ["lib.rs", "code", "rust"],
    ["docs/guide.md", "markdown", "markdown"],
    ["README.md", "readme", "markdown"],
    ["CLAUDE.md", "agent", "claude"],
    ["package.json", "package", "npm"],
    ["tsconfig.json", "settings", "typescript"],
    ["pnpm-lock.yaml", "package", "yml"],
    ["config/app.json", "data", "json"],
    [".github/ci.yml", "data", "yml"],
    [".env.local", "settings", "default"],
    ["shot.PNG", "image", "image"],
    ["Cargo.lock", "lock", "rust"],
    ["deps.lock", "lock", "default"],
    ["notes.txt", "text", "text"],
    ["Dockerfile", "code", "docker"],
    ["archive.unknownext", "file", "default"],
    ["LICENSE", "file", "default"],
  ])("%s → %s (%s)", (path, symbol, token) => {
    expect(resolveRavuviIconForEntry(path, "file")).toEqual({ name: `kavri-file-icon-${symbol}`, token });
  });

  test("directories get no file icon; a name is specific unless it falls back to the plain page", () => {
    expect(resolveRavuviIconForEntry("src/components", "directory")).toBeNull();
    expect(hasSpecificRavuviIconForFileName("file.ts")).toBe(true);
    expect(hasSpecificRavuviIconForFileName("file.zzz")).toBe(false);
  });

  test("every token the resolver hands out has a colour of its own (none falls back to the grey of unknown files)", () => {
    const paths = ["a.ts", "a.tsx", "a.js", "a.py", "a.rs", "a.go", "a.c", "a.cpp", "a.rb", "a.swift", "a.zig", "a.sh", "a.html", "a.css", "a.scss", "a.vue", "a.svelte", "a.astro", "a.gql", "a.tf", "a.wasm", "a.sql", "a.md", "a.json", "a.yml", "a.png", "a.svg", "a.csv", "package.json", "CLAUDE.md", ".gitignore", "Dockerfile"];
    const grey = fileIconColor("default", "light");
    for (const path of paths) expect([path, fileIconColor(resolveRavuviIconForEntry(path, "file")!.token, "light")]).not.toEqual([path, grey]);
  });
});

describe("the sprite", () => {
  afterEach(() => document.body.replaceChildren());
  test("is put once at the start of the body, holding the symbol of every resolved icon", () => {
    document.body.append(document.createElement("main"));
    ensureRavuviIconSprite();
    ensureRavuviIconSprite();
    expect(document.querySelectorAll(`#${FILE_ICON_SPRITE_ID}`)).toHaveLength(1);
    expect(document.body.firstElementChild!.id).toBe(FILE_ICON_SPRITE_ID);
    for (const path of ["a.ts", "a.md", "a.json", "a.png", "a.lock", "a.txt", "a.zzz", "package.json", "CLAUDE.md", "README.md", "tsconfig.json"]) {
      expect(document.getElementById(resolveRavuviIconForEntry(path, "file")!.name)?.tagName.toLowerCase()).toBe("symbol");
    }
  });
});
