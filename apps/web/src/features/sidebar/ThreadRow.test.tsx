import type { EnvironmentThreadShell } from "@kavri/client-runtime";
import { cleanup, render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, describe, expect, it } from "vitest";
import { setPinDragActive } from "./rowInteractions.ts";
import { ThreadRow, type ThreadRowHandlers, type ThreadRowProps } from "./ThreadRow.tsx";
import { RESTING_SHELL_STATE, RESTING_THREAD_ROW_PROPS } from "./rowWarmUp.tsx";

const NOW = Date.parse("2026-03-02T10:00:00.000Z");
const iso = (offsetMs: number) => new Date(NOW + offsetMs).toISOString();
const thread = {
  id: "t-1",
  environmentId: "env",
  projectId: "p-1",
  title: "Tidy the README",
  modelSelection: { instanceId: "claude", model: "sonnet" },
  branch: "main",
  worktreePath: null,
  createdAt: iso(-7_200_000),
  updatedAt: iso(-3_600_000),
  latestUserMessageAt: iso(-3_600_000),
  latestTurn: { turnId: "t", state: "completed", requestedAt: iso(-3_600_000), startedAt: iso(-3_600_000), completedAt: iso(-3_500_000) },
  session: { threadId: "t-1", status: "ready", updatedAt: iso(-3_500_000), lastError: null },
  ...RESTING_SHELL_STATE,
} as unknown as EnvironmentThreadShell;

const noop = () => undefined;
const handlers = new Proxy({}, { get: () => noop }) as unknown as ThreadRowHandlers;

const mount = (overrides: Partial<ThreadRowProps> = {}) =>
  render(() => (
    <ThreadRow
      {...RESTING_THREAD_ROW_PROPS}
      thread={thread}
      variant="card"
      variantAction="settle"
      isPinned={false}
      snoozeWakeLabelText={null}
      lastVisitedAt={iso(0)}
      currentEnvironmentId="env"
      projectTitle="Payments"
      timestampFormat="24-hour"
      nowMinute={iso(0).slice(0, 16)}
      handlers={handlers}
      {...overrides}
    />
  ));

const pointer = (type: string) => Object.assign(new Event(type, { bubbles: type === "pointermove" }), { pointerType: "mouse" });

describe("thread row actions", () => {
  afterEach(() => {
    setPinDragActive(false);
    cleanup();
  });

  it("are built when the pointer comes onto the row, not while a dragged pin sweeps across it", () => {
    const view = mount();
    const row = view.container.querySelector<HTMLElement>('[data-slot="thread-row"]')!;
    const settle = () => row.querySelector('[data-row-action="settle"]');
    // The status (here the time) hides under the actions on hover only once they are there to show.
    const statusHidesOnHover = () => row.querySelector("[data-row-status], .tabular-nums")!.classList.contains("group-hover/row:hidden");

    setPinDragActive(true);
    row.dispatchEvent(pointer("pointerenter"));
    row.dispatchEvent(pointer("pointermove"));
    expect([settle(), statusHidesOnHover()]).toEqual([null, false]);

    // After the drop, the first move on the row builds them.
    setPinDragActive(false);
    row.dispatchEvent(pointer("pointermove"));
    expect([settle() !== null, statusHidesOnHover()]).toEqual([true, true]);

    row.dispatchEvent(pointer("pointerleave"));
    expect(settle()).toBeNull();
    row.dispatchEvent(pointer("pointerenter"));
    expect(settle()).not.toBeNull();
  });
});

describe("thread row on a route change", () => {
  afterEach(cleanup);

  it("changes the surface of the row it moves to and keeps the row's status as it is", () => {
    const [active, setActive] = createSignal(false);
    const [shell, setShell] = createSignal(thread);
    // Visited before the turn completed: the row says "Done".
    const view = mount({
      get isActive() {
        return active();
      },
      get thread() {
        return shell();
      },
      lastVisitedAt: iso(-3_600_000),
    });
    const row = view.container.querySelector<HTMLElement>('[data-slot="thread-row"]')!;
    const status = row.querySelector('[data-row-status="done"]');
    expect(status).not.toBeNull();

    setActive(true);
    expect([row.classList.contains("sidebar-row--active"), row.getAttribute("aria-current")]).toEqual([true, "page"]);
    // A republished shell with the same values is no change either.
    setShell({ ...thread });
    setActive(false);
    expect(row.classList.contains("sidebar-row--active")).toBe(false);
    expect(row.querySelector('[data-row-status="done"]')).toBe(status);
  });

  it("brings a visited row forward without building its lines again", () => {
    const [active, setActive] = createSignal(false);
    const view = mount({
      get isActive() {
        return active();
      },
    });
    const row = view.container.querySelector<HTMLElement>('[data-slot="thread-row"]')!;
    const title = row.querySelector("span.text-sm")!;
    const branch = [...row.querySelectorAll("span")].find((span) => span.textContent === "main")!;
    expect(title.classList.contains("font-normal")).toBe(true);

    setActive(true);
    // The title comes forward; the branch line is the same element.
    expect([title.classList.contains("font-medium"), branch.isConnected]).toEqual([true, true]);
  });
});
