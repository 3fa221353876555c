import { cleanup, render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createNextFrameWrites, ModelPickerRow, ModelPickerSidebar, type ModelPickerRowState } from "./ModelPickerContent.tsx";
import { ModelPickerTooltipHost } from "./ModelPickerTooltip.tsx";
import type { ModelPickerItem } from "./modelPicker.logic.ts";
import type { ProviderInstanceEntry } from "./providerInstanceEntries.ts";

const pointer = (type: string, init: { relatedTarget?: EventTarget | null } = {}) =>
  Object.assign(new Event(type, { bubbles: type !== "pointerenter" && type !== "pointerleave" }), { pointerType: "mouse", relatedTarget: init.relatedTarget ?? null });

const entry = (instanceId: string, overrides: Partial<ProviderInstanceEntry> = {}): ProviderInstanceEntry => ({
  instanceId,
  driverKind: instanceId,
  displayName: instanceId === "codex" ? "Codex" : "Claude",
  enabled: true,
  installed: true,
  isAvailable: true,
  status: "ready",
  isDefault: true,
  snapshot: {} as ProviderInstanceEntry["snapshot"],
  models: [],
  ...overrides,
});

const tooltipText = () => document.querySelector("[data-model-picker-tooltip]")?.textContent ?? null;
const railItem = (id: string) => document.querySelector<HTMLButtonElement>(`[data-model-picker-provider="${id}"]`)!;

// The rail places its bar once its first resize report says it is laid out: here, as soon as it is observed, and
// again at `reportResize` (as a rail shown again after being hidden is reported).
let observers: (() => void)[] = [];
const reportResize = () => observers.forEach((report) => report());
beforeEach(() => {
  observers = [];
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(private readonly report: ResizeObserverCallback) {}
      observe() {
        observers.push(() => this.report([], this as unknown as ResizeObserver));
        this.report([], this as unknown as ResizeObserver);
      }
      disconnect() {}
    },
  );
});
afterEach(cleanup);

describe("the rail", () => {
  it("shows the selection bar only while a rail item has the chosen id", () => {
    const [selection, setSelection] = createSignal("claudeAgent");
    render(() => <ModelPickerSidebar selection={selection()} onSelect={setSelection} entries={[entry("claudeAgent"), entry("codex")]} ruledOut={null} />);
    expect(document.querySelectorAll("[data-model-picker-selected-indicator]")).toHaveLength(1);
    setSelection("gone");
    expect(document.querySelector("[data-model-picker-selected-indicator]")).toBeNull();
    setSelection("favorites");
    expect(document.querySelectorAll("[data-model-picker-selected-indicator]")).toHaveLength(1);
  });

  // A search hides the rail: its items stay as they are, and it places its bar from the report that it is shown again.
  it("keeps its items while hidden and places its bar once shown again", () => {
    const [hidden, setHidden] = createSignal(true);
    render(() => <ModelPickerSidebar hidden={hidden()} selection="codex" onSelect={() => undefined} entries={[entry("claudeAgent"), entry("codex")]} ruledOut={null} />);
    const rail = document.querySelector<HTMLElement>("[data-model-picker-sidebar]")!;
    const codex = railItem("codex");
    expect(rail.hidden).toBe(true);
    expect(document.querySelector("[data-model-picker-selected-indicator]")).toBeNull();
    setHidden(false);
    reportResize();
    expect(rail.hidden).toBe(false);
    expect(railItem("codex")).toBe(codex);
    expect(document.querySelectorAll("[data-model-picker-selected-indicator]")).toHaveLength(1);
    setHidden(true);
    reportResize();
    expect(railItem("codex")).toBe(codex);
    expect(document.querySelectorAll("[data-model-picker-selected-indicator]")).toHaveLength(1);
  });

  it("rings a hovered item with the muted colour unless it is disabled, and the chosen one with the background", () => {
    render(() => (
      <ModelPickerSidebar selection="claudeAgent" onSelect={() => undefined} entries={[entry("claudeAgent"), entry("codex")]} ruledOut={new Set(["codex"])} />
    ));
    const claude = railItem("claudeAgent");
    const codex = railItem("codex");
    expect(claude.className).toContain("bg-background");
    expect(codex.className).toContain("bg-muted/30");
    claude.parentElement!.dispatchEvent(pointer("pointerenter"));
    codex.parentElement!.dispatchEvent(pointer("pointerenter"));
    expect(claude.className).toContain("bg-muted");
    expect(claude.className).not.toContain("bg-background");
    expect(codex.className).toContain("bg-muted/30");
    claude.parentElement!.dispatchEvent(pointer("pointerleave"));
    expect(claude.className).toContain("bg-background");
  });

  it("shows a ruled-out item's reason in the panel tooltip, on the wrapper of its disabled button", () => {
    render(() => (
      <ModelPickerTooltipHost>
        <ModelPickerSidebar selection="claudeAgent" onSelect={() => undefined} entries={[entry("claudeAgent"), entry("codex")]} ruledOut={new Set(["codex"])} />
      </ModelPickerTooltipHost>
    ));
    const codex = railItem("codex");
    expect(codex.disabled).toBe(true);
    codex.dispatchEvent(pointer("pointerover"));
    expect(tooltipText()).toBe("Codex is unavailable in this thread. Start a new thread to switch providers.");
    expect(codex.parentElement!.getAttribute("data-tooltip-side")).toBe("left");
    codex.dispatchEvent(pointer("pointerout", { relatedTarget: document.body }));
    expect(document.querySelector('[data-model-picker-tooltip][data-open]')).toBeNull();
  });
});

const noActions = { onHover: () => undefined, onChoose: () => undefined, onToggleFavorite: () => undefined };
const modelRow = (item: ModelPickerItem, overrides: Partial<Extract<ModelPickerRowState, { kind: "model" }>> = {}): ModelPickerRowState => ({
  kind: "model",
  key: "row",
  item,
  selected: false,
  highlighted: false,
  favorite: false,
  preferShortName: true,
  isNew: false,
  jumpLabel: null,
  disabledReason: null,
  ...overrides,
});

describe("a model row", () => {
  const item = { instanceId: "codex", driverKind: "codex", slug: "gpt-5", name: "GPT-5", instanceDisplayName: "Codex" } as unknown as ModelPickerItem;
  const row = (disabledReason: string | null, favorite = false) => (
    <ModelPickerTooltipHost>
      <ModelPickerRow state={() => modelRow(item, { disabledReason, favorite })} actions={noActions} />
    </ModelPickerTooltipHost>
  );

  it("tells a disabled row's reason on hover and has no tooltip otherwise; the star names what it does", () => {
    render(() => row("Not in this plan"));
    const element = document.querySelector<HTMLElement>('[data-model-picker-row="row"]')!;
    element.querySelector("span")!.dispatchEvent(pointer("pointerover"));
    expect(tooltipText()).toBe("Not in this plan");
    cleanup();

    render(() => row(null, true));
    document.querySelector<HTMLElement>('[data-model-picker-row="row"] span')!.dispatchEvent(pointer("pointerover"));
    expect(document.querySelector("[data-model-picker-tooltip][data-open]")).toBeNull();
    document.querySelector<HTMLElement>('button[aria-label="Remove from favorites"]')!.dispatchEvent(pointer("pointerover"));
    expect(tooltipText()).toBe("Remove from favorites");
  });
});

describe("a model row's provider line", () => {
  const base = { slug: "m", name: "M", instanceDisplayName: "Work", subProvider: "Meta" };
  const itemOf = (driverKind: string) => ({ ...base, instanceId: driverKind, driverKind }) as unknown as ModelPickerItem;
  const stateOf = (driverKind: string) => modelRow(itemOf(driverKind), { key: driverKind, selected: true, highlighted: true, isNew: true, jumpLabel: "1" });

  it.each([
    ["claudeAgent", 1],
    ["codex", 1],
    ["openrouter", 0],
  ])("%s rows carry %i brand mark, the instance and sub-provider, the new badge and the jump key", (driverKind, marks) => {
    render(() => <ModelPickerRow state={() => stateOf(driverKind)} actions={noActions} />);
    const element = document.querySelector<HTMLElement>(`[data-model-picker-row="${driverKind}"]`)!;
    const line = element.querySelector(".text-xs")!;
    expect(line.querySelectorAll("svg.size-3")).toHaveLength(marks);
    expect(line.textContent).toBe("Work · Meta");
    expect(element.querySelector('[aria-label="New model"]')?.textContent?.trim()).toBe("New");
    expect(element.querySelector("kbd")?.textContent).toBe("1");
    expect(element.className).toBe("flex cursor-default items-center gap-2 rounded-md px-2 py-1.5 bg-accent ring-1 ring-border");
  });

  // A keystroke keeps the rows in place and changes what they show: a row rewritten for another model, another
  // driver and other marks shows exactly what a row built for it shows.
  it("draws a row rewritten for another model as a row built for it", () => {
    const [state, setState] = createSignal<ModelPickerRowState>(stateOf("claudeAgent"));
    const choose = vi.fn();
    const { container } = render(() => <ModelPickerRow state={state} actions={{ ...noActions, onChoose: choose }} />);
    const built = (next: ModelPickerRowState) => render(() => <ModelPickerRow state={() => next} actions={noActions} />, { container: document.createElement("div") }).container;
    const later: ModelPickerRowState[] = [
      // another provider's mark drawn over the one shown
      stateOf("codex"),
      modelRow(itemOf("openrouter"), { key: "other", favorite: true, disabledReason: "Not now" }),
      // a mark the row has drawn before, drawn again
      stateOf("claudeAgent"),
      { kind: "legacy", key: "legacy-models:codex", count: 3, expanded: true, highlighted: true },
      stateOf("codex"),
    ];
    for (const next of later) {
      setState(next);
      // equal nodes, attributes in any order
      const fresh = built(next);
      expect(container.isEqualNode(fresh), `${container.innerHTML}\n${fresh.innerHTML}`).toBe(true);
    }
    container.querySelector<HTMLElement>("[data-model-picker-row]")!.click();
    expect(choose).toHaveBeenCalledWith(expect.objectContaining({ key: "codex" }));
  });
});

describe("rows out of view", () => {
  const item = (name: string) => ({ instanceId: "codex", driverKind: "codex", slug: name, name, instanceDisplayName: "Codex" }) as unknown as ModelPickerItem;
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));

  // The list's rows out of view take a keystroke's state in the next frame, before it paints; those in view at once.
  it("take a change in the next frame, rows in view and rows not yet drawn at once", async () => {
    const [name, setName] = createSignal("alpha");
    const [legacy, setLegacy] = createSignal(false);
    const { container } = render(() => {
      const writes = createNextFrameWrites();
      return (
        <>
          <ModelPickerRow state={() => modelRow(item(name()), { key: `in-${name()}` })} actions={noActions} offView={() => false} writes={writes} />
          <ModelPickerRow
            state={() => (legacy() ? { kind: "legacy", key: "legacy-models:codex", count: 2, expanded: false, highlighted: false } : modelRow(item(name()), { key: `out-${name()}` }))}
            actions={noActions}
            offView={() => true}
            writes={writes}
          />
        </>
      );
    });
    const names = () => [...container.querySelectorAll("[role=option]")].map((row) => row.getAttribute("data-model-picker-row") ?? row.textContent);
    expect(names()).toEqual(["in-alpha", "out-alpha"]);
    setName("beta");
    setName("gamma");
    expect(names()).toEqual(["in-gamma", "out-alpha"]);
    await nextFrame();
    expect(names()).toEqual(["in-gamma", "out-gamma"]);
    // another kind of row needs another element: drawn at once
    setLegacy(true);
    expect(names()).toEqual(["in-gamma", "Legacy models2 models"]);
  });

  // As the list changes width, a waiting row's out-of-date contents are left out of layout and paint until written;
  // otherwise nothing of it changes until then. Its height stays the row's 48 px either way.
  it.each([
    { resizing: true, whileWaiting: "hidden" },
    { resizing: false, whileWaiting: "" },
  ])("skip the contents while waiting only as the list changes width (resizing: $resizing)", async ({ resizing, whileWaiting }) => {
    const [name, setName] = createSignal("alpha");
    const { container } = render(() => (
      <ModelPickerRow state={() => modelRow(item(name()), { key: name() })} actions={noActions} offView={() => true} writes={createNextFrameWrites()} resizing={() => resizing} />
    ));
    const row = container.querySelector<HTMLElement>("[role=option]")!;
    expect(row.style.contentVisibility).toBe("");
    setName("beta");
    expect([row.getAttribute("data-model-picker-row"), row.style.contentVisibility]).toEqual(["alpha", whileWaiting]);
    if (resizing) expect(row.style.containIntrinsicBlockSize).toBe("36px");
    await nextFrame();
    expect([row.getAttribute("data-model-picker-row"), row.style.contentVisibility, row.style.containIntrinsicBlockSize]).toEqual(["beta", "", ""]);
  });
});
