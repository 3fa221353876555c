import { describe, expect, it } from "vitest";
import { collectComposerInlineTokens, serializeComposerFileLink } from "./composerTokens.ts";

const values = (text: string) => collectComposerInlineTokens(text).map((item) => `${item.type}:${item.value}`);

describe("collectComposerInlineTokens", () => {
  it("finds a mention between blanks with its positions, and none at the very end", () => {
    expect(collectComposerInlineTokens("see @README.md now")).toEqual([
      { type: "mention", value: "README.md", source: "@README.md", start: 4, end: 14 },
    ]);
    expect(collectComposerInlineTokens("see @README.md")).toEqual([]);
  });

  it.each([
    ["@src/main.ts ", []],
    ["@scope/package ", []],
    ['@"scope/package" ', ["mention:scope/package"]],
    ['@"My \\"Docs\\"/a b.md" ', ['mention:My "Docs"/a b.md']],
    ["[a.ts](src/a.ts) ", ["mention:src/a.ts"]],
    ["[b.ts](src/a.ts) ", []],
    ["[a.ts](http://x/a.ts) ", []],
    ["[a.ts](C:/work/a.ts) ", ["mention:C:/work/a.ts"]],
    ["$deploy:prod ", ["skill:deploy:prod"]],
    ["$1abc ", []],
    ["run $lint and @Docs/x.md\u3000then", ["skill:lint", "mention:Docs/x.md"]],
  ])("%j gives %j", (text, expected) => {
    expect(values(text)).toEqual(expected);
  });

  it("carries a trailing token over only while its text is unchanged", () => {
    const carried = { type: "mention" as const, value: "a.md", source: "@a.md", start: 3, end: 8 };
    expect(collectComposerInlineTokens("hi @a.md", [carried])).toEqual([carried]);
    expect(collectComposerInlineTokens("hi @a.mdx", [carried])).toEqual([]);
  });
});

describe("serializeComposerFileLink", () => {
  it("writes a link the scanner reads back as the same path", () => {
    const path = "C:\\My Files\\a (b).ts";
    const link = serializeComposerFileLink(path);
    expect(link).toBe("[a (b).ts](C:%5CMy%20Files%5Ca%20%28b%29.ts)");
    expect(collectComposerInlineTokens(`${link} `).map((item) => item.value)).toEqual([path]);
  });

  it("escapes brackets in the label and keeps the usual URL punctuation", () => {
    expect(serializeComposerFileLink("/x/[v1]#?@a,b;c=d+e$f'g.ts")).toBe("[\\[v1\\]#?@a,b;c=d+e$f'g.ts](/x/%5Bv1%5D%23%3F@a,b;c=d+e$f'g.ts)");
    expect(() => serializeComposerFileLink("bad\uD800")).toThrow();
  });
});
