import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PendingApproval } from "../timeline/index.ts";
import { ComposerBoundary, type ComposerTurnControls } from "./ComposerBoundary.tsx";

let host: HTMLDivElement;
let dispose: (() => void) | undefined;
beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  dispose?.();
  dispose = undefined;
  host.remove();
  vi.restoreAllMocks();
});

const approval = (requestId: string): PendingApproval => ({ requestId: requestId as never, requestKind: "command", createdAt: "" });

/** A composer that fails while `failing` holds, over turn controls the test steers. */
const mount = (start: { approval: PendingApproval | null; running: boolean }) => {
  const [failing, setFailing] = createSignal(true);
  const [pending, setPending] = createSignal(start.approval);
  const [running, setRunning] = createSignal(start.running);
  const [key, setKey] = createSignal("env:thread-1");
  const calls: string[] = [];
  let renders = 0;
  const controls: ComposerTurnControls = {
    key,
    activePendingApproval: pending,
    respondingRequestIds: () => [],
    onRespondToApproval: (requestId, decision) => void calls.push(`${decision} ${requestId}`),
    isRunning: running,
    isConnecting: () => false,
    onInterrupt: () => void calls.push("interrupt"),
    onStopSession: () => void calls.push("stop session"),
  };
  const Composer = () => {
    renders += 1;
    if (failing()) throw new TypeError("Cannot read properties of undefined (reading 'replaceAll')");
    return <div data-testid="composer">composer</div>;
  };
  dispose = render(
    () => (
      <ComposerBoundary controls={controls}>
        <Composer />
      </ComposerBoundary>
    ),
    host,
  );
  const button = (label: string) => [...host.querySelectorAll<HTMLButtonElement>("button")].find((entry) => entry.textContent === label || entry.getAttribute("aria-label") === label);
  return { setFailing, setPending, setRunning, setKey, calls, renders: () => renders, button };
};

describe("a composer that fails to render", () => {
  it("keeps the pending approval's answers in its note", () => {
    const c = mount({ approval: approval("req-1"), running: true });
    expect(host.textContent).toContain("Couldn't render the composer.");
    c.button("Decline")!.click();
    c.button("Approve once")!.click();
    expect(c.calls).toEqual(["decline req-1", "accept req-1"]);
    // the approval's answers stand in for Stop, as in the composer itself
    expect(c.button("Stop generation")).toBeUndefined();
  });

  it("keeps Stop while the turn runs, and nothing of it once the turn is over", () => {
    const c = mount({ approval: null, running: true });
    c.button("Stop generation")!.click();
    expect(c.calls).toEqual(["interrupt"]);
    c.setRunning(false);
    expect(c.button("Stop generation")).toBeUndefined();
  });

  it("Retry renders the composer again, and fails again while the cause stays", () => {
    const c = mount({ approval: null, running: false });
    const before = c.renders();
    c.button("Retry")!.click();
    expect(c.renders()).toBe(before + 1);
    expect(host.querySelector("[data-testid=composer]")).toBeNull();
    c.setFailing(false);
    c.button("Retry")!.click();
    expect(host.querySelector("[data-testid=composer]")).not.toBeNull();
    expect(host.textContent).not.toContain("Couldn't render the composer.");
  });

  it.each([
    ["the request it failed on is answered", (c: ReturnType<typeof mount>) => c.setPending(null)],
    ["another thread is shown", (c: ReturnType<typeof mount>) => c.setKey("env:thread-2")],
  ])("tries again by itself once %s", (_name, change) => {
    const c = mount({ approval: approval("req-1"), running: true });
    c.setFailing(false);
    expect(host.querySelector("[data-testid=composer]")).toBeNull();
    change(c);
    expect(host.querySelector("[data-testid=composer]")).not.toBeNull();
  });
});
