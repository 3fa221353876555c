import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { afterFrameInTurn } from "./SidebarWindow.tsx";

describe("work taken in turn after frames", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] }));
  afterEach(() => vi.useRealTimers());

  it("runs one job per frame, in the order queued, skipping cancelled ones; a job may queue the next", () => {
    const ran: string[] = [];
    const frameOf = () => Math.round(performance.now() / 16);
    afterFrameInTurn(() => ran.push(`a@${frameOf()}`));
    const cancelB = afterFrameInTurn(() => ran.push("b"));
    afterFrameInTurn(() => {
      ran.push(`c@${frameOf()}`);
      afterFrameInTurn(() => ran.push(`e@${frameOf()}`));
    });
    afterFrameInTurn(() => ran.push(`d@${frameOf()}`));
    cancelB();
    vi.advanceTimersByTime(200);
    expect(ran.map((entry) => entry.split("@")[0])).toEqual(["a", "c", "d", "e"]);
    const frames = ran.map((entry) => Number(entry.split("@")[1]));
    // each after a frame of its own
    expect(new Set(frames).size).toBe(frames.length);
    expect(frames).toEqual([...frames].sort((x, y) => x - y));
  });
});
