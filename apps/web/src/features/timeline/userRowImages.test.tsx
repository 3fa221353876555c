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
