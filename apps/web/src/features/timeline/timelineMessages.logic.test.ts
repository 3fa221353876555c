import { describe, expect, test } from "vitest";
import type { OrchestrationCheckpointSummary } from "@kavri/contracts";
import { message } from "./activity/testActivities.ts";
import {
  appendPendingOptimisticMessages,
  applyAttachmentPreviewHandoff,
  applyAttachmentPreviewUrls,
  buildAttachmentUrlById,
  buildOptimisticImageAttachments,
  buildOptimisticUserMessage,
  collectAttachmentHandoffPromotions,
  collectMessageAttachmentIds,
  createMessageCopyCache,
  findAttachmentPositions,
  dropAcknowledgedOptimisticMessages,
  indexTurnDiffSummariesByAssistantMessageId,
  previewUrlsReleasedByHandoff,
  removeAttachmentPreviewHandoff,
  removeOptimisticUserMessage,
  selectUserAttachmentMessages,
  setAttachmentPreviewHandoff,
  type AttachmentPreviewHandoffMap,
  type TimelineMessage,
} from "./timelineMessages.logic.ts";

const image = (id: string, previewUrl?: string) => ({ type: "image", id, name: `${id}.png`, mimeType: "image/png", sizeBytes: 1, ...(previewUrl ? { previewUrl } : {}) }) as never;
const withImages = (id: string, ...attachments: Array<never>): TimelineMessage => ({ ...message(id, "user", 1), attachments });

describe("attachment URLs", () => {
  test("ids keep the previous list while unchanged; URLs apply once per message and URL map", () => {
    const withPic = withImages("u1", image("a1"));
    const plain = message("r1", "assistant", 2);
    const ids = collectMessageAttachmentIds([withPic, plain]);
    expect(ids).toEqual(["a1"]);
    expect(collectMessageAttachmentIds([withPic, { ...plain, text: "streamed" }], ids)).toBe(ids);
    const urls = buildAttachmentUrlById(["a1", "a2"], ["https://h/a1", null]);
    expect([...urls]).toEqual([["a1", "https://h/a1"]]);
    const cache = createMessageCopyCache<ReadonlyMap<string, string>>();
    const [shown, same] = applyAttachmentPreviewUrls([withPic, plain], urls, cache);
    expect(shown!.attachments![0]!.previewUrl).toBe("https://h/a1");
    expect(same).toBe(plain);
    // A streamed token elsewhere must not copy the message with attachments again.
    expect(applyAttachmentPreviewUrls([withPic, { ...plain, text: "x" }], urls, cache)[0]).toBe(shown);
  });
});

describe("attachment positions across updates", () => {
  const pic = withImages("u1", image("a1"));
  const otherPic = withImages("u2", image("a2"));
  const reply = message("r1", "assistant", 2);
  const tail = message("r2", "assistant", 3);
  const streamed = { ...tail, text: "more" };
  const replyWithFile = { ...reply, attachments: [image("a3")] } as TimelineMessage;
  // [case, previous list, next list]: the positions found from the previous ones equal a fresh look at the next list
  const cases: ReadonlyArray<[string, ReadonlyArray<TimelineMessage>, ReadonlyArray<TimelineMessage>]> = [
    ["a token in the last message", [pic, reply, tail], [pic, reply, streamed]],
    ["a message with attachments appended", [pic, reply], [pic, reply, otherPic]],
    ["an earlier message gains attachments", [pic, reply, tail], [pic, replyWithFile, tail]],
    ["an earlier message loses them", [pic, replyWithFile, tail], [pic, reply, tail]],
    ["the list shrinks", [pic, reply, otherPic], [pic]],
    ["nothing shared", [reply, pic], [otherPic, reply]],
  ];
  test.each(cases)("%s", (_, before, after) => {
    const next = findAttachmentPositions(after, findAttachmentPositions(before));
    expect(next).toEqual(findAttachmentPositions(after));
    expect(next.messages).toBe(after);
  });

  test("a streamed token keeps the positions and every derived list as they were", () => {
    const before = findAttachmentPositions([pic, reply, tail]);
    const list = [pic, reply, streamed];
    const after = findAttachmentPositions(list, before);
    expect(after.at).toBe(before.at);
    const ids = collectMessageAttachmentIds([pic, reply, tail]);
    expect(collectMessageAttachmentIds(list, ids, after)).toBe(ids);
    const urls = new Map([["a1", "https://h/a1"]]);
    const shown = applyAttachmentPreviewUrls(list, urls, createMessageCopyCache(), after);
    expect(shown.map((m) => m.attachments?.[0]?.previewUrl ?? m)).toEqual(["https://h/a1", reply, streamed]);
    expect(selectUserAttachmentMessages(shown, after)).toEqual([shown[0]]);
    expect(findAttachmentPositions(list, after)).toBe(after);
  });

  test("a list without attachments is shown as it is", () => {
    const list = [reply, tail];
    expect(applyAttachmentPreviewUrls(list, new Map(), createMessageCopyCache())).toBe(list);
    expect(selectUserAttachmentMessages(list)).toEqual([]);
  });
});

describe("preview handoff", () => {
  test("local previews replace server ones until promotion; only complete non-blob server previews promote", () => {
    let handoffs: AttachmentPreviewHandoffMap = {};
    expect(setAttachmentPreviewHandoff(handoffs, "u1", [])).toBe(handoffs);
    handoffs = setAttachmentPreviewHandoff(handoffs, "u1", ["blob:1", "blob:2"]);
    const server = withImages("u1", image("a", "https://h/a"), image("b", "https://h/b"));
    const [shown] = applyAttachmentPreviewHandoff([server], handoffs, createMessageCopyCache());
    expect(shown!.attachments!.map((a) => a.previewUrl)).toEqual(["blob:1", "blob:2"]);
    expect(collectAttachmentHandoffPromotions(handoffs, [server], new Set())).toEqual([{ messageId: "u1", serverPreviewUrls: ["https://h/a", "https://h/b"] }]);
    expect(collectAttachmentHandoffPromotions(handoffs, [server], new Set(["u1"]))).toEqual([]);
    const stillBlob = withImages("u1", image("a", "blob:x"), image("b", "https://h/b"));
    expect(collectAttachmentHandoffPromotions(handoffs, [stillBlob], new Set())).toEqual([]);
    const missing = withImages("u1", image("a", "https://h/a"), image("b"));
    expect(collectAttachmentHandoffPromotions(handoffs, [missing], new Set())).toEqual([]);
    expect(previewUrlsReleasedByHandoff(handoffs["u1"], ["blob:2", "blob:3"])).toEqual(["blob:1"]);
    expect(removeAttachmentPreviewHandoff(handoffs, "u1")).toEqual({});
    expect(removeAttachmentPreviewHandoff(handoffs, "zz")).toBe(handoffs);
  });
});

describe("optimistic messages", () => {
  test("a sent message shows until the server list holds its id", () => {
    const attachments = buildOptimisticImageAttachments([{ id: "i", name: "i.png", mimeType: "image/png", sizeBytes: 3, previewUrl: "blob:i" }]);
    const sent = buildOptimisticUserMessage({ id: "m9", text: "hi", attachments, sentAt: "2026-01-01T00:00:00.000Z" });
    expect(sent).toMatchObject({ role: "user", turnId: null, streaming: false, createdAt: sent.updatedAt, attachments: [{ type: "image", previewUrl: "blob:i" }] });
    expect("attachments" in buildOptimisticUserMessage({ id: "m", text: "", attachments: [], sentAt: "" })).toBe(false);
    const server = [message("u1", "user", 1)];
    expect(appendPendingOptimisticMessages(server, [sent]).map((m) => m.id)).toEqual(["u1", "m9"]);
    expect(appendPendingOptimisticMessages(server, [])).toBe(server);
    const echoed = [...server, { ...sent }];
    expect(appendPendingOptimisticMessages(echoed, [sent])).toBe(echoed);
    const list = [sent];
    expect(dropAcknowledgedOptimisticMessages(list, new Set())).toBe(list);
    expect(dropAcknowledgedOptimisticMessages(list, new Set(["m9"]))).toEqual([]);
    expect(removeOptimisticUserMessage(list, "m9")).toEqual({ messages: [], removed: sent });
    expect(removeOptimisticUserMessage(list, "nope").messages).toBe(list);
  });
});

test("turn diffs index under their reply, the later one winning", () => {
  const summary = (turnId: string, assistantMessageId: string | null) => ({ turnId, assistantMessageId, completedAt: "" }) as unknown as OrchestrationCheckpointSummary;
  const later = summary("t2", "r1");
  const index = indexTurnDiffSummariesByAssistantMessageId([summary("t1", "r1"), summary("t0", null), later]);
  expect([...index]).toEqual([["r1", later]]);
});
