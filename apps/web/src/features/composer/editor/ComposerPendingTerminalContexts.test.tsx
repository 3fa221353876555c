import { cleanup, render } from "@solidjs/testing-library";
import { afterEach, expect, test } from "vitest";
import type { TerminalContextDraft } from "../drafts/composerDraftState.ts";
import { ComposerPendingTerminalContexts } from "./ComposerInlineChips.tsx";

afterEach(cleanup);

const draft = (lineStart: number, text: string) =>
  ({ id: `ctx-${lineStart}`, threadId: "t", terminalId: "term-1", terminalLabel: "Terminal 1", lineStart, lineEnd: lineStart, text, createdAt: "" }) as unknown as TerminalContextDraft;

test("draft contexts show as a row of chips labelled with their previews, an expired one marked; none shows nothing", () => {
  const { container } = render(() => <ComposerPendingTerminalContexts contexts={[draft(3, "npm test\n2 passed"), draft(9, "")]} />);
  const row = container.querySelector("[data-composer-terminal-contexts]")!;
  expect([...row.querySelectorAll("[data-composer-terminal-chip]")].map((chip) => [chip.textContent, chip.getAttribute("data-terminal-context-expired")])).toEqual([
    ["Terminal 1 line 3", null],
    ["Terminal 1 line 9", "true"],
  ]);
  expect(row.getAttribute("aria-label")).toBe("Terminal 1 line 3\nnpm test\n2 passed");
  const empty = render(() => <ComposerPendingTerminalContexts contexts={[]} />);
  expect(empty.container.innerHTML).toBe("");
});
