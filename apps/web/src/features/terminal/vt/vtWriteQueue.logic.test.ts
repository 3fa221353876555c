import { describe, expect, it } from "vitest";
import {
  VT_FRAME_MARGIN_MS,
  VT_MIN_FRAME_WRITE_MS,
  VT_MIN_WRITE_SLICE,
  VT_WRITE_SLICE,
  VT_WRITE_TASK_MS,
  VtFrameClock,
  VtWriteQueue,
  VtWriteRate,
  vtWriteSliceEnd,
} from "./vtWriteQueue.logic.ts";

describe("vtWriteSliceEnd", () => {
  it.each([
    ["text shorter than a slice is taken whole", "ab\ncd", 0, 10, 5],
    ["the rest from an offset fits", "ab\ncd", 3, 2, 5],
    ["cut after the last line feed within the slice", "a\nbb\nccc\ndddd", 0, 8, 5],
    ["a line feed that is the slice's last unit", "abc\ndefgh", 0, 4, 4],
    ["no line feed: cut at the limit", "abcdefgh", 0, 3, 3],
    ["a line feed before the offset does not count", "a\nbcdefgh", 2, 3, 5],
    ["a surrogate pair at the limit stays whole", "ab\u{1F600}cd", 0, 3, 2],
    ["a slice of one takes a whole pair", "\u{1F600}x", 0, 1, 2],
    ["cut before a sequence the limit falls in", "abcd\x1b[31mef", 0, 7, 4],
    ["cut just after a string terminator", "ab\x1b]8;;u\x1b\\cdefgh", 0, 12, 10],
    ["a string terminator cut in two goes back to its sequence", "ab\x1b]8;;u\x1b\\cd", 0, 9, 2],
    ["a sequence at the slice's start is not cut before", "\x1b[31mabcdef", 0, 4, 4],
    ["a line feed wins over a sequence", "a\nb\x1b[31m", 0, 5, 2],
  ])("%s", (_, text, start, max, end) => {
    expect(vtWriteSliceEnd(text, start, max)).toBe(end);
  });
});

describe("VtWriteQueue", () => {
  const collect = () => {
    const written: Array<[string, boolean]> = [];
    return { written, write: (data: string | Uint8Array, replay: boolean) => void written.push([String(data), replay]) };
  };

  it("hands every write over in order, in slices, with its replay flag", () => {
    const queue = new VtWriteQueue(4);
    queue.push("old\nhistory\n", true);
    queue.push("");
    queue.push("live");
    expect(queue.size).toBe(16);
    const { written, write } = collect();
    expect(queue.drain(write, () => 0, 1)).toBe(false);
    expect(written).toEqual([
      ["old\n", true],
      ["hist", true],
      ["ory\n", true],
      ["live", false],
    ]);
    expect(written.map(([text]) => text).join("")).toBe("old\nhistory\nlive");
    expect(queue.size).toBe(0);
    expect(queue.isEmpty).toBe(true);
  });

  it("hands whole pieces that fit after a piece over with it, never past the slice or across a replay boundary", () => {
    const queue = new VtWriteQueue(8);
    for (const [data, replay] of [
      ["ab\n", true],
      ["cd\n", true],
      ["ef\n", true],
      ["g\n", false],
      ["hi\n", false],
      ["jklmnopqrs\n", false],
      ["t\n", false],
    ] as const)
      queue.push(data, replay);
    queue.push(new Uint8Array([0x75]));
    queue.push("v\n");
    const size = queue.size;
    const { written, write } = collect();
    expect(queue.drain(write, () => 0, 1)).toBe(false);
    expect(written).toEqual([
      ["ab\ncd\n", true],
      ["ef\n", true],
      ["g\nhi\n", false],
      ["jklmnopq", false],
      ["rs\nt\n", false],
      ["117", false],
      ["v\n", false],
    ]);
    // The byte piece (written as "117" by the collector) counts one unit.
    expect(written.reduce((sum, [text]) => sum + (text === "117" ? 1 : text.length), 0)).toBe(size);
    expect(queue.size).toBe(0);
  });

  it("stops at the deadline and goes on where it stopped", () => {
    const queue = new VtWriteQueue(2);
    queue.push("abcdefghij");
    let clock = 0;
    const { written, write } = collect();
    // Each slice takes 2 ms of a 5 ms budget: three slices, the third started before the deadline.
    expect(queue.drain((data, replay) => ((clock += 2), write(data, replay)), () => clock, 5)).toBe(true);
    expect(written.map(([text]) => text)).toEqual(["ab", "cd", "ef"]);
    expect(queue.size).toBe(4);
    expect(queue.drain(write, () => clock, clock + 100)).toBe(false);
    expect(written.map(([text]) => text).join("")).toBe("abcdefghij");
  });

  it("sizes each slice by the time left when given a size per slice, so the last ends near the deadline", () => {
    const queue = new VtWriteQueue();
    queue.push("abcdefghijklmnopqrstuvwxyz");
    let clock = 0;
    const { written, write } = collect();
    // A unit a millisecond, slices of up to 4 units: 10 ms go as 4 + 4 + 2, not a third slice of 4 past the deadline.
    const timed = (data: string | Uint8Array, replay: boolean) => ((clock += data.length), write(data, replay));
    expect(queue.drain(timed, () => clock, 10, (left) => Math.max(1, Math.min(4, left)))).toBe(true);
    expect(written.map(([text]) => text)).toEqual(["abcd", "efgh", "ij"]);
    expect(clock).toBe(10);
  });

  it("writes one slice even when the budget is already spent, so a slow core still advances", () => {
    const queue = new VtWriteQueue(3);
    queue.push("abcdef");
    const { written, write } = collect();
    expect(queue.drain(write, () => 10, 0)).toBe(true);
    expect(written).toEqual([["abc", false]]);
  });

  it("keeps order and size across many small writes drained over several rounds", () => {
    const queue = new VtWriteQueue(5);
    const parts = Array.from({ length: 1_000 }, (_, n) => `${n}\n`);
    for (const part of parts) queue.push(part);
    const { written, write } = collect();
    let clock = 0;
    let rounds = 0;
    while (queue.drain((data, replay) => ((clock += 1), write(data, replay)), () => clock, clock + 50)) rounds += 1;
    expect(rounds).toBeGreaterThan(10);
    expect(written.map(([text]) => text).join("")).toBe(parts.join(""));
    expect(queue.size).toBe(0);
  });

  it("drops what is waiting when cleared", () => {
    const queue = new VtWriteQueue(2);
    queue.push("abcdef");
    const { written, write } = collect();
    queue.drain(write, () => 10, 0);
    queue.clear();
    queue.push("xy");
    expect(queue.size).toBe(2);
    queue.drain(write, () => 0, 10);
    expect(written.map(([text]) => text)).toEqual(["ab", "xy"]);
  });

  it("slices bytes by the slice size", () => {
    const queue = new VtWriteQueue(2);
    queue.push(new Uint8Array([1, 2, 3, 4, 5]));
    const slices: number[][] = [];
    queue.drain((data) => void slices.push([...(data as Uint8Array)]), () => 0, 1);
    expect(slices).toEqual([[1, 2], [3, 4], [5]]);
  });

  describe("dropUnseen", () => {
    const all = (queue: VtWriteQueue) => {
      const { written, write } = collect();
      queue.drain(write, () => 0, 1);
      return written.map(([text]) => text).join("");
    };
    const lines = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, n) => `${from + n}\r\n`).join("");

    it("drops the plain lines before the last ones kept, across pieces, and tells how much", () => {
      const queue = new VtWriteQueue();
      queue.push(lines(1, 4));
      queue.push(lines(5, 6) + "7");
      queue.push("\r\n8\r\n");
      expect(queue.dropUnseen(3, true)).toBe(lines(1, 5).length);
      expect(queue.size).toBe(lines(6, 8).length);
      expect(all(queue)).toBe(lines(6, 8));
    });

    it.each([
      ["after a line under way, from its CR LF", "partial \x1b[31mred\r\n" + lines(1, 5), false, 2, "partial \x1b[31mred\r\n" + lines(4, 5)],
      ["nothing before the last ones kept", lines(1, 3), true, 3, lines(1, 3)],
      ["up to an escape sequence, whatever follows it", lines(1, 4) + "\x1b[2J" + lines(5, 9), true, 2, lines(3, 4) + "\x1b[2J" + lines(5, 9)],
      ["up to a lone CR (a line rewritten)", lines(1, 4) + "50%\r60%\r\n" + lines(5, 9), true, 1, lines(4, 4) + "50%\r60%\r\n" + lines(5, 9)],
      ["up to a bare LF (no carriage return)", lines(1, 4) + "x\n" + lines(5, 9), true, 1, lines(4, 4) + "x\n" + lines(5, 9)],
      ["up to a bell", lines(1, 4) + "\x07" + lines(5, 9), true, 2, lines(3, 4) + "\x07" + lines(5, 9)],
      ["tabs and other scripts are plain", "a\tb\r\nçé 漢\r\n" + lines(1, 2), true, 2, lines(1, 2)],
    ])("%s", (_, text, atLineStart, keep, left) => {
      const queue = new VtWriteQueue();
      queue.push(text);
      queue.dropUnseen(keep, atLineStart);
      expect(all(queue)).toBe(left);
    });

    it.each([
      ["a CR LF split between pieces is a line end", [lines(1, 3) + "4\r", "\n" + lines(5, 6)], 2, lines(5, 6)],
      ["a CR ending a piece and text starting the next is a lone CR", [lines(1, 3) + "50%\r", "60%\r\n" + lines(5, 6)], 1, lines(3, 3) + "50%\r60%\r\n" + lines(5, 6)],
      ["a piece starting with a bare LF ends the run", [lines(1, 3), "\n" + lines(5, 6)], 1, lines(3, 3) + "\n" + lines(5, 6)],
    ])("between pieces: %s", (_, pieces, keep, left) => {
      const queue = new VtWriteQueue();
      for (const piece of pieces) queue.push(piece);
      queue.dropUnseen(keep, true);
      expect(all(queue)).toBe(left);
    });

    it("drops again as more output comes, over pieces an earlier call already read", () => {
      const queue = new VtWriteQueue(4);
      queue.push(lines(1, 3));
      queue.push(lines(4, 5));
      expect(queue.dropUnseen(5, true)).toBe(0);
      queue.push(lines(6, 7) + "\x1b[1m");
      expect(queue.dropUnseen(3, true)).toBe(lines(1, 4).length);
      queue.push(lines(8, 9));
      // Nothing after the escape sequence goes, however much comes.
      expect(queue.dropUnseen(1, true)).toBe(lines(5, 6).length);
      expect(all(queue)).toBe(lines(7, 7) + "\x1b[1m" + lines(8, 9));
    });

    it("looks again once a write went past where the last look stopped, with nothing pushed since", () => {
      const queue = new VtWriteQueue();
      queue.push(lines(1, 2));
      queue.push("\x1b[1m");
      queue.push(lines(3, 9));
      expect(queue.dropUnseen(2, true)).toBe(0);
      const { written, write } = collect();
      queue.drain(write, () => 0, 0, 6);
      queue.drain(write, () => 0, 0, 4);
      expect(written.map(([text]) => text).join("")).toBe(lines(1, 2) + "\x1b[1m");
      expect(queue.dropUnseen(2, true)).toBe(lines(3, 7).length);
      expect(all(queue)).toBe(lines(8, 9));
    });

    it("keeps what was already partly written and never drops replayed or binary output", () => {
      const queue = new VtWriteQueue(4);
      queue.push(lines(1, 6));
      const { written, write } = collect();
      queue.drain(write, () => 0, 0);
      expect(written.map(([text]) => text).join("")).toBe("1\r\n");
      // The core has the first line (it ended a line); of the five left, the last two stay.
      queue.dropUnseen(2, true);
      expect(all(queue)).toBe(lines(5, 6));
      const replayed = new VtWriteQueue();
      replayed.push(lines(1, 9), true);
      expect(replayed.dropUnseen(1, true)).toBe(0);
      const binary = new VtWriteQueue();
      binary.push(new TextEncoder().encode(lines(1, 9)));
      expect(binary.dropUnseen(1, true)).toBe(0);
    });
  });
});

describe("VtFrameClock", () => {
  /** A clock that has seen frames at `interval` whose callbacks ran `lag` after each timestamp, the last at `last`. */
  const clockAfterFrames = (interval: number, lag: number, last: number, count = 4) => {
    const clock = new VtFrameClock();
    for (let n = count - 1; n >= 0; n -= 1) clock.framed(last - n * interval, last - n * interval + lag);
    return clock;
  };

  it.each([
    // [what, refresh interval, lag, drain starts after the last frame's timestamp, deadline after it (null: wait for
    //  the next frame)]
    ["a drain after the frame's work writes for one task", 16, 4, 10, 10 + VT_WRITE_TASK_MS],
    ["a later one stops short of the next frame's work", 16, 4, 15, 16 + 4 - VT_FRAME_MARGIN_MS],
    ["a 120 Hz display leaves less", 8, 2, 4, 8 + 2 - VT_FRAME_MARGIN_MS],
    ["once the next frame is due nothing is written until it comes", 16, 4, 18, null],
    ["however late it is", 16, 4, 16 + 4 + 40, null],
  ])("%s", (_, interval, lag, start, deadline) => {
    const clock = clockAfterFrames(interval, lag, 1000);
    const found = clock.deadline(1000 + start);
    expect(found === null ? null : found - 1000).toBe(deadline);
  });

  it("writes output that comes after a rest at once, the least time, then waits for the frame", () => {
    const clock = clockAfterFrames(16, 4, 1000);
    // No frame for a while: a key's echo arrives.
    const task = Math.min(VT_MIN_FRAME_WRITE_MS, VT_WRITE_TASK_MS);
    expect(clock.deadline(1500)).toBe(1500 + task);
    clock.wrote(VT_MIN_FRAME_WRITE_MS);
    expect(clock.deadline(1507)).toBeNull();
    // The frame it asked for goes by the refreshes again.
    clock.framed(1504, 1508);
    expect(clock.deadline(1510)).toBe(1510 + VT_WRITE_TASK_MS);
  });

  it("gives the least time again after the next frame, and before any frame or after one drawn out of turn", () => {
    const task = Math.min(VT_MIN_FRAME_WRITE_MS, VT_WRITE_TASK_MS);
    const clock = new VtFrameClock();
    expect(clock.deadline(5)).toBe(5 + task);
    clock.wrote(VT_MIN_FRAME_WRITE_MS);
    expect(clock.deadline(10)).toBeNull();
    clock.framed();
    expect(clock.deadline(11)).toBe(11 + task);
    clock.wrote(VT_MIN_FRAME_WRITE_MS);
    clock.framed(1000, 1030);
    // before its due time (1000 + a 60 Hz interval + its 30 ms lag - the margin), not after
    expect(clock.deadline(1040)).toBeCloseTo(1000 + 1000 / 60 + 30 - VT_FRAME_MARGIN_MS, 6);
    expect(clock.deadline(1045)).toBeNull();
  });

  it("takes the display's interval and the shortest lag: a skipped frame, a rest or a late callback change neither", () => {
    const clock = clockAfterFrames(16, 4, 1000);
    clock.framed(1032, 1036); // a refresh skipped
    clock.framed(2000, 2030); // after a rest, its callbacks late
    expect(clock.interval).toBe(16);
    // Due at 2000 + 16 + 4 - margin: the late callback does not move it.
    expect(clock.deadline(2014)).toBe(2000 + 16 + 4 - VT_FRAME_MARGIN_MS);
  });
});

describe("VtWriteRate", () => {
  it("starts with small slices, grows them as the core proves fast, within the bounds", () => {
    const rate = new VtWriteRate();
    const first = rate.sliceFor();
    expect(first).toBeLessThan(VT_WRITE_SLICE);
    expect(first).toBeGreaterThanOrEqual(VT_MIN_WRITE_SLICE);
    // 16 KiB a millisecond: the slice reaches its upper bound.
    for (let n = 0; n < 10; n += 1) rate.record(16_384, 1);
    expect(rate.sliceFor()).toBe(VT_WRITE_SLICE);
    // Less time left than a slice takes: a slice that fits, never under the floor.
    // about half a millisecond's worth of 16 KiB a millisecond (the estimate is still closing in)
    const half = rate.sliceFor(0.5);
    expect(half).toBeGreaterThan(7_500);
    expect(half).toBeLessThanOrEqual(8_192);
    expect(rate.sliceFor(0)).toBe(VT_MIN_WRITE_SLICE);
  });

  it("shrinks the slices while the core is slow, so one slice keeps to about its time", () => {
    const rate = new VtWriteRate();
    for (let n = 0; n < 10; n += 1) rate.record(16_384, 1);
    // A new page of history every few slices: 16 KiB now take 12 ms.
    for (let n = 0; n < 4; n += 1) rate.record(rate.sliceFor(), (rate.sliceFor() / 16_384) * 12);
    expect(rate.sliceFor()).toBeLessThan(VT_WRITE_SLICE / 2);
    // A slice too quick to time counts as a tenth of a millisecond, not as infinitely fast.
    rate.record(2_048, 0);
    expect(Number.isFinite(rate.sliceFor())).toBe(true);
  });
});
