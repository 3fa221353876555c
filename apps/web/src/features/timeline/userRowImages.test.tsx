import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { afterEach, expect, test, vi } from "vitest";
import type { MessagesTimelineRow } from "./MessagesTimeline.logic.ts";
import { message } from "./activity/testActivities.ts";
import { UserTimelineRow } from "./UserRow.tsx";
import { TimelineRowProvider, type TimelineRowContextValue } from "./timelineRowContext.tsx";

afterEach(cleanup);

test("a user image opens the preview at itself among the message's previewable images, told apart by id", () => {
  const onImageExpand = vi.fn();
  const image = (id: string, previewUrl?: string) => ({ type: "image", id, name: "image.png", mimeType: "image/png", sizeBytes: 10, ...(previewUrl ? { previewUrl } : {}) });
  const row = {
    kind: "message",
    id: "user-1",
    createdAt: "2026-01-01T10:00:00.000Z",
    message: { ...message("user-1", "user", 0, { text: "look" }), attachments: [image("a", "blob:a"), image("b"), image("c", "blob:c")] },
  } as unknown as Extract<MessagesTimelineRow, { kind: "message" }>;
  render(() => (
    <TimelineRowProvider value={{ onImageExpand } as unknown as TimelineRowContextValue}>
      <UserTimelineRow row={row} />
    </TimelineRowProvider>
  ));
  const buttons = screen.getAllByRole("button", { name: "Preview image.png" });
  expect(buttons).toHaveLength(2);
  fireEvent.click(buttons[1]!);
  expect(onImageExpand).toHaveBeenCalledWith(
    [
      { src: "blob:a", name: "image.png" },
      { src: "blob:c", name: "image.png" },
    ],
    1,
  );
});

test("a sent annotation shows its screenshot, comment and style-change count in a card above the message's text", () => {
  const onImageExpand = vi.fn();
  const text = [
    "Make the button bigger",
    "",
    "<preview_annotation>",
    "Preview annotation:",
    "Id: ann-1",
    "Page: Shop",
    "Comment: too small",
    "Targets: 1 selected element.",
    "Requested visual changes:",
    "- padding: 4px → 12px",
    "- font-size: (unset) → 18px",
    "The attached screenshot is the annotated preview crop.",
    "</preview_annotation>",
  ].join("\n");
  const shot = { type: "image", id: "ann-1", name: "preview-annotation-ann-1.png", mimeType: "image/png", sizeBytes: 10, previewUrl: "blob:shot" };
  const row = {
    kind: "message",
    id: "user-1",
    createdAt: "2026-01-01T10:00:00.000Z",
    message: { ...message("user-1", "user", 0, { text }), attachments: [shot] },
  } as unknown as Extract<MessagesTimelineRow, { kind: "message" }>;
  const { container } = render(() => (
    <TimelineRowProvider value={{ onImageExpand, skills: [] } as unknown as TimelineRowContextValue}>
      <UserTimelineRow row={row} />
    </TimelineRowProvider>
  ));
  const card = container.querySelector('[data-sent-preview-annotation="ann-1"]')!;
  expect(card.querySelector("img")!.getAttribute("alt")).toBe("Annotated preview crop");
  expect(card.textContent).toContain("too small");
  expect(card.querySelector("[data-sent-style-changes]")!.textContent).toBe("2");
  // the card comes before the body, and the screenshot is not in the image grid
  const body = container.querySelector("[data-user-message-body]")!;
  expect(card.compareDocumentPosition(body) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  expect(screen.getAllByRole("button", { name: "Preview preview-annotation-ann-1.png" })).toHaveLength(1);
  fireEvent.click(card.querySelector("button")!);
  expect(onImageExpand).toHaveBeenCalledWith([{ src: "blob:shot", name: "preview-annotation-ann-1.png" }], 0);
});
