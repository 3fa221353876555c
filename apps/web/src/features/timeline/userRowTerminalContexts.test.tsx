import { cleanup, render, waitFor } from "@solidjs/testing-library";
import { afterEach, beforeAll, expect, test } from "vitest";
import { LazyChatMarkdown } from "../markdown/index.ts";
import type { MessagesTimelineRow } from "./MessagesTimeline.logic.ts";
import { message } from "./activity/testActivities.ts";
import { UserTimelineRow } from "./UserRow.tsx";
import { TimelineRowProvider, type TimelineRowContextValue } from "./timelineRowContext.tsx";

// The Markdown chunk loaded once, as after the idle preload.
beforeAll(() => LazyChatMarkdown.preload(), 60_000);
afterEach(cleanup);

const block = "<terminal_context>\n- Terminal 1 line 1:\n  1 | alpha line\n- Terminal 1 lines 3-4:\n  3 | c\n  4 | d\n</terminal_context>";

const renderRow = (text: string) => {
  const row = {
    kind: "message",
    id: "user-1",
    createdAt: "2026-01-01T10:00:00.000Z",
    message: message("user-1", "user", 0, { text }),
  } as unknown as Extract<MessagesTimelineRow, { kind: "message" }>;
  return render(() => (
    <TimelineRowProvider value={{ markdownCwd: "/repo" } as unknown as TimelineRowContextValue}>
      <UserTimelineRow row={row} />
    </TimelineRowProvider>
  ));
};

test("text around terminal context chips is Markdown, in place between the chips, with its spaces kept", async () => {
  const { container } = renderRow(`@terminal-1:1 why **this** line and \`src/app.ts:3\`, then @terminal-1:3-4 too?\n\n${block}`);
  const body = container.querySelector("[data-terminal-context-message]")!;
  await waitFor(() => expect(body.querySelector("strong")?.textContent).toBe("this"));
  expect(body.querySelectorAll("[data-terminal-context-chip]")).toHaveLength(2);
  // The path became a file chip as in any message, and no raw Markdown or block text is left.
  await waitFor(() => expect(body.querySelector(".chat-markdown-file-link")).not.toBeNull());
  expect(body.textContent).not.toContain("**");
  expect(body.textContent).not.toContain("<terminal_context>");
  // In order: chip, " why this line and …, then ", chip, " too?".
  const order = [...body.querySelectorAll("[data-terminal-context-chip], strong")].map((node) => node.textContent);
  expect(order).toEqual(["Terminal 1 line 1", "this", "Terminal 1 lines 3-4"]);
  expect(body.textContent).toMatch(/^Terminal 1 line 1 why this line and .*, then Terminal 1 lines 3-4 too\?$/);
});
