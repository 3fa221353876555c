import { describe, expect, it } from "vitest";
import { createMemoryStorage } from "../../../lib/storage.ts";
import { PROMOTED_DRAFT_ADDRESSES_KEY, promotedDraftThread, rememberPromotedDraft } from "./promotedDraftAddresses.ts";

describe("the tab's notes of drafts handed over to their threads", () => {
  it("finds the thread a draft became, the latest note winning, and forgets the oldest beyond twenty", () => {
    const storage = createMemoryStorage();
    rememberPromotedDraft("d1", { environmentId: "e", threadId: "t-old" }, storage);
    rememberPromotedDraft("d1", { environmentId: "e", threadId: "t1" }, storage);
    expect(promotedDraftThread("d1", storage)).toEqual({ environmentId: "e", threadId: "t1" });
    for (let index = 2; index <= 21; index += 1) rememberPromotedDraft(`d${index}`, { environmentId: "e", threadId: `t${index}` }, storage);
    expect(promotedDraftThread("d1", storage)).toBeNull();
    expect(promotedDraftThread("d2", storage)).toEqual({ environmentId: "e", threadId: "t2" });
    expect(promotedDraftThread("d21", storage)).toEqual({ environmentId: "e", threadId: "t21" });
  });

  it.each([
    ["not JSON", "{"],
    ["not a list", '{"d1":"t1"}'],
    ["entries of the wrong shape", '[["d1","e"],["d1","e",3],["d1","","t1"]]'],
  ])("reads a stored note that is %s as no note", (_, stored) => {
    const storage = createMemoryStorage();
    storage.setItem(PROMOTED_DRAFT_ADDRESSES_KEY, stored);
    expect(promotedDraftThread("d1", storage)).toBeNull();
    rememberPromotedDraft("d1", { environmentId: "e", threadId: "t1" }, storage);
    expect(promotedDraftThread("d1", storage)).toEqual({ environmentId: "e", threadId: "t1" });
  });
});
