import type { PreviewAutomationStreamEvent } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import {
  consumePreviewAutomationEvent,
  createPreviewAutomationClientId,
  INITIAL_CONSUMER_STATE,
  isPreviewViewportReady,
  PREVIEW_AUTOMATION_HOST_OPERATIONS,
  readRenderedSize,
  shouldRollbackPreviewViewport,
  type ConsumerState,
} from "./previewAutomationHost.logic.ts";

const connected = (connectionId: string): PreviewAutomationStreamEvent => ({ type: "connected", connectionId });
const requestOn = (connectionId: string): PreviewAutomationStreamEvent =>
  ({ type: "request", connectionId, request: { requestId: "r", threadId: "t", operation: "status", input: {}, timeoutMs: 1 } }) as PreviewAutomationStreamEvent;

/** Feeds the events in order and records, per event, what was published and whether it was served. */
const run = (events: PreviewAutomationStreamEvent[], start: ConsumerState = INITIAL_CONSUMER_STATE) => {
  let state = start;
  return events.map((event) => {
    const step = consumePreviewAutomationEvent(state, event);
    state = step.state;
    return [step.publish, step.serve];
  });
};

describe("the automation stream", () => {
  it.each([
    ["a connection, then its requests", [connected("c1"), requestOn("c1"), requestOn("c1")], [["c1", false], [null, true], [null, true]]],
    ["a request before any connection adopts it", [requestOn("c1")], [["c1", true]]],
    ["a request of another connection after the announced one is dropped", [connected("c1"), requestOn("c2")], [["c1", false], [null, false]]],
    ["an unannounced connection gives way to the next one", [requestOn("c1"), requestOn("c2"), requestOn("c1")], [["c1", true], ["c2", true], ["c1", true]]],
    ["a reconnection is published and served from then on", [connected("c1"), connected("c2"), requestOn("c2"), requestOn("c1")], [["c1", false], ["c2", false], [null, true], [null, false]]],
  ])("%s", (_name, events, steps) => {
    expect(run(events)).toEqual(steps);
  });
});

describe("host facts", () => {
  it("offers every operation but recording, under a fresh random client id", () => {
    expect(PREVIEW_AUTOMATION_HOST_OPERATIONS).toEqual(["status", "open", "navigate", "snapshot", "click", "type", "press", "scroll", "evaluate", "waitFor", "resize", "setColorScheme"]);
    expect(createPreviewAutomationClientId((bytes) => bytes.fill(0xab))).toBe(`preview-${"ab".repeat(16)}`);
    expect(createPreviewAutomationClientId()).toMatch(/^preview-[0-9a-f]{32}$/);
    expect(createPreviewAutomationClientId()).not.toBe(createPreviewAutomationClientId());
  });

  const PHONE = { _tag: "freeform", width: 390, height: 844 } as const;
  it.each([
    ["exact", PHONE, "freeform:390:844:", [390, 844], [390, 844], true],
    ["within a pixel", PHONE, "freeform:390:844:", [390, 844], [389, 845], true],
    ["two pixels off", PHONE, "freeform:390:844:", [390, 844], [388, 844], false],
    ["older setting still applied", PHONE, "fill", [390, 844], [390, 844], false],
    ["declared size differs", PHONE, "freeform:390:844:", [391, 844], [391, 844], false],
    ["fill against the declared size", { _tag: "fill" } as const, "fill", [700, 500], [700, 501], true],
    ["nothing rendered yet", PHONE, "freeform:390:844:", [390, 844], null, false],
  ] as const)("viewport ready: %s", (_name, setting, key, declared, rendered, ready) => {
    const measurement = {
      appliedKey: key,
      declared: { width: declared[0], height: declared[1] },
      rendered: rendered ? { width: rendered[0], height: rendered[1] } : null,
    };
    expect(isPreviewViewportReady(setting, measurement)).toBe(ready);
  });

  it.each([
    [[390, 844], { width: 390, height: 844 }],
    [["390", 844], { width: 390, height: 844 }],
    [[0, 844], null],
    [[390.5, 844], null],
    [{ width: 1, height: 1 }, null],
    [undefined, null],
  ])("rendered size from %j", (value, size) => {
    expect(readRenderedSize(value)).toEqual(size);
  });

  const FILL = { _tag: "fill" } as const;
  const SMALL = { _tag: "freeform", width: 400, height: 300 } as const;
  it.each([
    ["own resize still standing", "e1", SMALL, FILL, true],
    ["server restarted meanwhile", "e2", SMALL, FILL, false],
    ["a newer resize replaced it", "e1", { _tag: "freeform", width: 500, height: 300 } as const, FILL, false],
    ["nothing changed", "e1", SMALL, SMALL, false],
  ] as const)("rollback: %s", (_name, currentEpoch, latest, previous, expected) => {
    expect(shouldRollbackPreviewViewport({ previousEpoch: "e1", currentEpoch, requested: SMALL, latest, previous })).toBe(expected);
  });
});
