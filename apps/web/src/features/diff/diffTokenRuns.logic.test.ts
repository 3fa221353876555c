import { describe, expect, it } from "vitest";
import { colourOnlyStyle, foregroundTokenStyle, lineTokenRuns, OUT_OF_SIGHT, runsWithinColumns, themeForeground, type HastNode, type TokenRun } from "./diffTokenRuns.logic.ts";

const token = (style: string | undefined, ...children: Array<string | HastNode>): HastNode => ({
  type: "element",
  tagName: "span",
  properties: style === undefined ? {} : { style },
  children: children.map((child) => (typeof child === "string" ? { type: "text", value: child } : child)),
});

const KEYWORD = "color:#D73A49";
const NAME = "color:#6F42C1";
const FG = "color:#24292E";
const ITALIC = "color:#6A737D;font-style:italic";
const show = (runs: ReturnType<typeof lineTokenRuns>) => runs.map((run) => `${run.style}|${run.text}`);

describe("lineTokenRuns", () => {
  it.each([
    {
      name: "blanks join the run before them and equal styles merge",
      line: [token(KEYWORD, "export"), token(FG, " "), token(KEYWORD, "function"), token(undefined, " "), token(NAME, "run")],
      plain: null,
      runs: [`${KEYWORD}|export function `, `${NAME}|run`],
    },
    {
      name: "a leading blank joins the first run",
      line: [token(FG, "  "), token(KEYWORD, "const"), token(FG, " "), token(NAME, "x")],
      plain: null,
      runs: [`${KEYWORD}|  const `, `${NAME}|x`],
    },
    {
      name: "tokens in the theme's foreground are plain text",
      line: [token(NAME, "map"), token(FG, "(("), token(NAME, "item"), token(FG, ")")],
      plain: foregroundTokenStyle(`color:#24292e;background-color:#fff;--diffs-fg:#24292e;`),
      runs: [`${NAME}|map`, `|((`, `${NAME}|item`, `|)`],
    },
    {
      name: "a blank stays out of a style that draws on it, and a nested token's style follows its parent's",
      line: [token(ITALIC, "// note"), token(FG, " "), token(ITALIC, token(NAME, "x"))],
      plain: null,
      runs: [`${ITALIC}|// note`, `${FG}| `, `${ITALIC};${NAME}|x`],
    },
    {
      name: "a line of blanks only is one run",
      line: [token(FG, "\t "), { type: "text", value: " " }],
      plain: null,
      runs: [`${FG}|\t  `],
    },
  ])("$name", ({ line, plain, runs }) => {
    expect(show(lineTokenRuns(line, plain))).toEqual(runs);
  });

  it("keeps every character in order", () => {
    const line = [token(FG, " "), token(KEYWORD, "if"), token(ITALIC, " "), token(undefined, " ("), token(NAME, "a"), { type: "text", value: "  " }];
    expect(lineTokenRuns(line, foregroundTokenStyle("color:#24292E")).map((run) => run.text).join("")).toBe(" if  (a  ");
  });
});

describe("theme styles", () => {
  it("reads the foreground and tells colour-only styles", () => {
    expect(themeForeground("color:#e1e4e8;background-color:#24292e;--diffs-fg:#e1e4e8;")).toBe("#e1e4e8");
    expect(foregroundTokenStyle("background-color:#fff")).toBeNull();
    expect(colourOnlyStyle("color:#fff;--diffs-token-dark:#000;")).toBe(true);
    expect(colourOnlyStyle("color:#fff;text-decoration:underline")).toBe(false);
  });
});

describe("runsWithinColumns", () => {
  const run = (style: string, text: string): TokenRun => ({ style, text });
  const line = [run(KEYWORD, "const"), run("", " total = "), run(NAME, "sum"), run("", "(a, b);"), run(ITALIC, " // sum")];
  const hidden = `${OUT_OF_SIGHT}|`;
  it.each([
    { name: "a line that fits keeps its runs", runs: line, columns: 40, drawn: show(line) },
    { name: "the text past the columns becomes one run out of sight, cut inside a run", runs: line, columns: 20, drawn: [`${KEYWORD}|const`, "| total = ", `${NAME}|sum`, "|(a,", `${hidden} b); // sum`] },
    { name: "a token crossing the edge keeps its style up to it", runs: line, columns: 15, drawn: [`${KEYWORD}|const`, "| total = ", `${NAME}|s`, `${hidden}um(a, b); // sum`] },
    { name: "a cut between runs leaves the runs before it whole", runs: line, columns: 14, drawn: [`${KEYWORD}|const`, "| total = ", `${hidden}sum(a, b); // sum`] },
    { name: "nothing in sight puts the whole line out of sight", runs: line, columns: 0, drawn: [`${hidden}const total = sum(a, b); // sum`] },
    { name: "tabs count a cell at least", runs: [run(KEYWORD, "\t\treturn"), run(NAME, " x")], columns: 8, drawn: [`${KEYWORD}|\t\treturn`, `${hidden} x`] },
    {
      name: "a character that may draw narrower than a cell before the edge keeps every run",
      runs: [run(KEYWORD, "e\u0301t\u00e9"), run("", " = "), run(NAME, "x"), run("", ";")],
      columns: 4,
      drawn: [`${KEYWORD}|e\u0301t\u00e9`, "| = ", `${NAME}|x`, "|;"],
    },
    { name: "such characters past the edge are only cut away", runs: [run(KEYWORD, "const"), run("", " s = "), run(NAME, '"\u65e5\u672c"')], columns: 8, drawn: [`${KEYWORD}|const`, "| s ", `${hidden}= "\u65e5\u672c"`] },
  ])("$name", ({ runs, columns, drawn }) => {
    const result = runsWithinColumns(runs, columns);
    expect(show([...result])).toEqual(drawn);
    expect(result.map((each) => each.text).join("")).toBe(runs.map((each) => each.text).join(""));
  });

  it("answers the same runs, unchanged, when nothing is cut", () => {
    expect(runsWithinColumns(line, 40)).toBe(line);
    // exactly as long as the columns
    expect(runsWithinColumns(line, 31)).toBe(line);
  });
});
