import { render } from "@solidjs/testing-library";
import { expect, test } from "vitest";
import type { WorkLogEntry } from "./activity/workLog.ts";
import { ToolOutputBody } from "./ToolOutputBody.tsx";

const entry = (fields: Partial<WorkLogEntry>): WorkLogEntry => ({ id: "w", createdAt: "", label: "Read", tone: "tool", ...fields });

test("code in tool output is highlighted once its grammar has loaded, keeping the numbers of a numbered read", async () => {
  const read = entry({
    requestKind: "file-read",
    detail: "   120→export const answer = 42;\n   121→export const other = 1;",
    toolInput: { file_path: "/repo/src/app.ts" },
  } as Partial<WorkLogEntry>);
  const { container } = render(() => <ToolOutputBody workEntry={read} workspaceRoot="/repo" theme="dark" />);
  const section = () => container.querySelector('[data-section="code"][data-language="typescript"]');
  expect(section()).not.toBeNull();
  await expect.poll(() => section()!.getAttribute("data-highlighted"), { timeout: 10_000 }).toBe("true");
  const shiki = section()!.querySelector(".tool-output-shiki")!;
  expect(shiki.getAttribute("data-numbered")).toBe("true");
  expect((shiki as HTMLElement).style.getPropertyValue("counter-reset")).toBe("tool-output-line 119");
  expect(shiki.querySelectorAll(".line")).toHaveLength(2);
  // coloured tokens, not one run of text
  expect(shiki.querySelectorAll(".line span[style]").length).toBeGreaterThan(2);
});

test("coloured terminal output keeps palette colours as classes", () => {
  const run = entry({ requestKind: "command", command: "ls", detail: "\u001b[31mred\u001b[0m plain" } as Partial<WorkLogEntry>);
  const { container } = render(() => <ToolOutputBody workEntry={run} />);
  const red = container.querySelector('[data-section="ansi"] .ansi-fg-red')!;
  expect(red.textContent).toBe("red");
  expect((red as HTMLElement).getAttribute("style")).toBeNull();
});
