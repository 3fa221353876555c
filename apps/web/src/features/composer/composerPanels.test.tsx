import { Atom, Registry, Result } from "@effect-atom/atom";
import type { ProjectSearchEntriesResult } from "@kavri/contracts";
import { createRoot, createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PendingUserInput } from "../timeline/activity/activityState.ts";
import type { PendingUserInputDrafts } from "./pendingUserInput.logic.ts";
import { ComposerPendingApprovalActions, ComposerPendingApprovalPanel, ComposerPendingUserInputPanel } from "./ComposerPendingPanels.tsx";
import { createComposerPathSearch, type ComposerPathSearchTarget } from "./createComposerPathSearch.ts";
import { pendingOptionKeyTarget } from "./composerPending.logic.ts";

let host: HTMLDivElement;
let dispose: (() => void) | undefined;
beforeEach(() => {
  vi.useFakeTimers();
  host = document.createElement("div");
  document.body.append(host);
});
afterEach(() => {
  dispose?.();
  dispose = undefined;
  host.remove();
  vi.useRealTimers();
});

describe("createComposerPathSearch", () => {
  it("debounces 120 ms, asks once with limit 80, and runs nothing for an empty query", () => {
    const registry = Registry.make();
    const asked: unknown[] = [];
    const answer = Atom.make(Result.success<ProjectSearchEntriesResult, unknown>({ entries: [{ path: "src/app.ts", kind: "file" }], truncated: false }));
    const [target, setTarget] = createSignal<ComposerPathSearchTarget>({ environmentId: "e", cwd: "/r", query: null });
    const search = createRoot((release) => {
      dispose = release;
      return createComposerPathSearch(target, {
        registry,
        search: (request) => {
          asked.push(request);
          return answer as never;
        },
      });
    });
    setTarget({ environmentId: "e", cwd: "/r", query: "" });
    vi.advanceTimersByTime(200);
    expect(asked).toEqual([]);
    expect(search.isPending()).toBe(false);

    setTarget({ environmentId: "e", cwd: "/r", query: "a" });
    vi.advanceTimersByTime(60);
    setTarget({ environmentId: "e", cwd: "/r", query: " ap " });
    expect(search.isPending()).toBe(true);
    vi.advanceTimersByTime(119);
    expect(asked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(asked).toEqual([{ environmentId: "e", input: { cwd: "/r", query: "ap", limit: 80 } }]);
    expect(search.entries()).toEqual([{ path: "src/app.ts", kind: "file" }]);
    expect(search.isPending()).toBe(false);

    setTarget({ environmentId: "e", cwd: "/r", query: "ap" });
    expect(search.isPending()).toBe(false);
  });

  it("a failed search shows no entries", () => {
    const registry = Registry.make();
    const failed = Atom.make(Result.fail<unknown, ProjectSearchEntriesResult>(new Error("down")));
    const search = createRoot((release) => {
      dispose = release;
      return createComposerPathSearch(() => ({ environmentId: "e", cwd: "/r", query: "x" }), { registry, search: () => failed as never });
    });
    vi.advanceTimersByTime(120);
    expect(search.entries()).toEqual([]);
    expect(search.isPending()).toBe(false);
  });
});

describe("approval panel", () => {
  it.each([
    [1, null],
    [3, "1/3"],
  ])("%i pending shows counter %s", (count, counter) => {
    dispose = render(() => <ComposerPendingApprovalPanel approval={{ requestId: "r" as never, requestKind: "command", createdAt: "", detail: "ls -la" }} pendingCount={count} />, host);
    expect(host.textContent).toContain("Command approval requested");
    expect(host.querySelector("[data-approval-detail=complete]")?.textContent).toBe("ls -la");
    expect(host.querySelector("[data-testid=pending-approval-count]")?.textContent ?? null).toBe(counter);
  });

  it("the four actions send their decisions and disable while responding", () => {
    const sent: string[] = [];
    const [responding, setResponding] = createSignal(false);
    dispose = render(
      () => <ComposerPendingApprovalActions requestId="r" isResponding={responding()} onRespondToApproval={(_id, decision) => void sent.push(decision)} />,
      host,
    );
    const buttons = [...host.querySelectorAll("button")];
    expect(buttons.map((button) => button.textContent)).toEqual(["Cancel turn", "Decline", "Always allow this session", "Approve once"]);
    buttons.forEach((button) => button.click());
    expect(sent).toEqual(["cancel", "decline", "acceptForSession", "accept"]);
    setResponding(true);
    expect(buttons.every((button) => button.disabled)).toBe(true);
  });
});

describe("question panel", () => {
  const question = (id: string, multiSelect?: boolean) => ({
    id,
    header: `H-${id}`,
    question: `${id}?`,
    options: [
      { label: "Alpha", description: "Alpha" },
      { label: "Beta", description: "second" },
      { label: "Gamma", description: "" },
    ],
    ...(multiSelect === undefined ? {} : { multiSelect }),
  });
  const mount = (request: PendingUserInput, initial: PendingUserInputDrafts = {}) => {
    const [answers, setAnswers] = createSignal<PendingUserInputDrafts>(initial);
    const [index, setIndex] = createSignal(0);
    const advances: number[] = [];
    dispose = render(
      () => (
        <ComposerPendingUserInputPanel
          pendingUserInputs={[request]}
          respondingRequestIds={[]}
          answers={answers()}
          questionIndex={index()}
          onToggleOption={(questionId, label) => setAnswers({ ...answers(), [questionId]: { selectedOptionLabels: [label] } })}
          onAdvance={() => {
            advances.push(index());
            setIndex(index() + 1);
          }}
        />
      ),
      host,
    );
    return { advances, setAnswers };
  };
  const options = () => [...host.querySelectorAll<HTMLButtonElement>("[role=radio],[role=checkbox]")];

  it("without multiSelect: checkboxes, the multi hint, a commit row, no advance on a pick", () => {
    const { advances, setAnswers } = mount({ requestId: "q" as never, createdAt: "", questions: [question("a"), question("b")] });
    expect(options().map((option) => option.getAttribute("role"))).toEqual(["checkbox", "checkbox", "checkbox"]);
    expect(host.textContent).toContain("Pick any number of options, then continue.");
    expect(host.querySelector("[data-testid=question-commit-text]")?.textContent).toBe("Nothing selected yet");
    expect(host.textContent).toContain("Next question");
    expect(host.textContent).toContain("1/2");
    // An option whose description equals its label shows the label once.
    expect(options()[0]!.textContent).toBe("Alpha1");
    options()[1]!.click();
    vi.advanceTimersByTime(500);
    expect(advances).toEqual([]);
    expect(host.querySelector("[data-testid=question-commit-text]")?.textContent).toBe("1 selected");
    setAnswers({ a: { selectedOptionLabels: ["Beta"], customAnswer: "mine" } });
    expect(host.querySelector("[data-testid=question-commit-text]")?.textContent).toBe("Using your typed answer");
    expect(options().some((option) => option.getAttribute("aria-checked") === "true")).toBe(false);
  });

  it("single choice: shown at once, advances after 200 ms, a second pick restarts the pause", () => {
    const { advances } = mount({ requestId: "q" as never, createdAt: "", questions: [question("a", false), question("b", false)] });
    expect(host.textContent).toContain("Pick one option to continue.");
    options()[1]!.click();
    expect(options()[1]!.getAttribute("aria-checked")).toBe("true");
    vi.advanceTimersByTime(150);
    options()[2]!.click();
    vi.advanceTimersByTime(150);
    expect(advances).toEqual([]);
    vi.advanceTimersByTime(50);
    expect(advances).toEqual([0]);
    expect(host.textContent).toContain("b?");
  });

  it("digit keys pick only outside editable elements", () => {
    mount({ requestId: "q" as never, createdAt: "", questions: [question("a", true)] });
    const editable = document.createElement("div");
    editable.setAttribute("contenteditable", "true");
    host.append(editable);
    editable.dispatchEvent(new KeyboardEvent("keydown", { key: "3", bubbles: true }));
    expect(options()[2]!.getAttribute("aria-checked")).toBe("false");
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "3", bubbles: true }));
    expect(options()[2]!.getAttribute("aria-checked")).toBe("true");
    expect(pendingOptionKeyTarget({ key: "9", metaKey: false, ctrlKey: false, altKey: false, target: document.body }, 3)).toBeNull();
    expect(pendingOptionKeyTarget({ key: "1", metaKey: true, ctrlKey: false, altKey: false, target: document.body }, 3)).toBeNull();
  });
});
