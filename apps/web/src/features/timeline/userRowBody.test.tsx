import { cleanup, render, waitFor } from "@solidjs/testing-library";
import { afterEach, beforeAll, expect, test } from "vitest";
import { formatReviewCommentContext } from "../diff/index.ts";
import { LazyChatMarkdown } from "../markdown/index.ts";
import type { MessagesTimelineRow } from "./MessagesTimeline.logic.ts";
import { message } from "./activity/testActivities.ts";
import { UserTimelineRow } from "./UserRow.tsx";
import { TimelineRowProvider, type TimelineRowContextValue } from "./timelineRowContext.tsx";

// The Markdown chunk loaded once, as after the idle preload.
beforeAll(() => LazyChatMarkdown.preload(), 60_000);
afterEach(cleanup);

const block = "<terminal_context>\n- Terminal 1 line 1:\n  1 | alpha line\n- Terminal 1 lines 3-4:\n  3 | c\n  4 | d\n</terminal_context>";

const renderRow = (text: string, context: Partial<TimelineRowContextValue> = { markdownCwd: "/repo" }) => {
  const row = {
    kind: "message",
    id: "user-1",
    createdAt: "2026-01-01T10:00:00.000Z",
    message: message("user-1", "user", 0, { text }),
  } as unknown as Extract<MessagesTimelineRow, { kind: "message" }>;
  return render(() => (
    <TimelineRowProvider value={context as TimelineRowContextValue}>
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

const fileComment = formatReviewCommentContext({
  id: "c1",
  sectionId: "file:src/App.tsx",
  sectionTitle: "File comment",
  filePath: "src/App.tsx",
  startIndex: 4,
  endIndex: 6,
  rangeLabel: "L5 to L7",
  text: "Use $review on **this**",
  diff: "const a = 1;",
  fenceLanguage: "tsx",
});

test("a sent review comment shows as a card between the message's own text, never as its raw block", async () => {
  const { container } = renderRow(`Please look at my note.\n\n${fileComment}\n\nThanks`, { markdownCwd: "/home/u/app", workspaceRoot: "/home/u/app", skills: [{ name: "review" }] });
  const body = container.querySelector("[data-review-comment-message]")!;
  const card = body.querySelector("[data-review-comment-card]")!;
  expect(card.querySelector("[data-review-comment-path]")!.textContent).toBe("app/src/App.tsx");
  expect(card.querySelector("[data-review-comment-label]")!.textContent).toBe("File comment · L5 to L7");
  // the comment is plain text with the known skill as a chip: its Markdown is not rendered
  const text = card.querySelector("[data-review-comment-text]")!;
  expect(text.textContent).toBe("Use Review on **this**");
  expect(text.querySelector("[data-markdown-copy='$review']")).not.toBeNull();
  // the quoted lines as a code block in their language
  await waitFor(() => expect(card.querySelector("code")?.textContent).toContain("const a = 1;"));
  // the text before and after the card, in order, and nothing of the block's markup
  await waitFor(() => expect(body.textContent).toMatch(/^Please look at my note\..*Thanks$/s));
  expect(body.textContent).not.toContain("<review_comment");
  expect(body.textContent).not.toContain("```");
});
