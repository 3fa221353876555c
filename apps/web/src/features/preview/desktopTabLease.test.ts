import { describe, expect, it } from "vitest";
import { acquireDesktopTab } from "./desktopTabLease.ts";

const recorder = () => {
  const calls: Array<string> = [];
  return { calls, bridge: { createTab: async (id: string) => void calls.push(`create ${id}`), closeTab: async (id: string) => void calls.push(`close ${id}`) } };
};
const nextTurn = () => new Promise((done) => setTimeout(done, 5));

describe("desktop tab leases", () => {
  it("a tab handed from one view to another in the same turn is neither closed nor created again", async () => {
    const { calls, bridge } = recorder();
    const first = acquireDesktopTab(bridge, "t1");
    await first.ready;
    first.release();
    const second = acquireDesktopTab(bridge, "t1");
    await nextTurn();
    expect(calls).toEqual(["create t1"]);
    second.release();
    second.release();
    await nextTurn();
    expect(calls).toEqual(["create t1", "close t1"]);
  });

  it("a close and a new creation of one tab run in order", async () => {
    const { calls, bridge } = recorder();
    acquireDesktopTab(bridge, "t2").release();
    await nextTurn();
    await acquireDesktopTab(bridge, "t2").ready;
    expect(calls).toEqual(["create t2", "close t2", "create t2"]);
  });
});
