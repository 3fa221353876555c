import { cleanup, render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ProviderModelPicker } from "./ProviderModelPicker.tsx";
import type { ProviderInstanceEntry } from "./providerInstanceEntries.ts";

const entry: ProviderInstanceEntry = {
  instanceId: "claudeAgent",
  driverKind: "claudeAgent",
  displayName: "Claude",
  enabled: true,
  installed: true,
  isAvailable: true,
  status: "ready",
  isDefault: true,
  snapshot: {} as ProviderInstanceEntry["snapshot"],
  models: [],
};

// One instance with one model, the picker's fixed props in every case here.
const oneModel = () => ({
  activeInstanceId: "claudeAgent",
  model: "m",
  lockedProvider: null,
  instanceEntries: [entry],
  modelOptionsByInstance: new Map([["claudeAgent", [{ slug: "m", name: "M", isCustom: false }]]]),
  onInstanceModelChange: () => undefined,
  favorites: [],
  onFavoritesChange: () => undefined,
});

// jsdom lays nothing out: the panel's list only needs the observer to exist.
beforeEach(() => {
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      unobserve() {}
      disconnect() {}
    },
  );
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("the background while the picker is open", () => {
  // The page's scrollbar (15 px here) goes once the body's overflow is hidden, as a browser hides the viewport's.
  const pageWithScrollbar = () =>
    vi.spyOn(document.documentElement, "clientWidth", "get").mockImplementation(() => window.innerWidth - (document.body.style.overflow === "hidden" ? 0 : 15));

  it.each([
    { name: "a page with a scrollbar keeps its width", scrollbar: true, padding: "15px" },
    { name: "a page without one gets no padding", scrollbar: false, padding: "" },
  ])("$name, and everything is put back on close", ({ scrollbar, padding }) => {
    if (scrollbar) pageWithScrollbar();
    else vi.spyOn(document.documentElement, "clientWidth", "get").mockImplementation(() => window.innerWidth);
    const [open, setOpen] = createSignal(false);
    render(() => (
      <ProviderModelPicker
        open={open()}
        onOpenChange={setOpen}
        {...oneModel()}
      />
    ));
    setOpen(true);
    expect(document.body.style.overflow).toBe("hidden");
    expect(document.body.style.paddingRight).toBe(padding);
    setOpen(false);
    expect(document.body.style.overflow).toBe("");
    expect(document.body.style.paddingRight).toBe("");
  });
});

describe("the search field's focus on opening", () => {
  const renderOpen = () => {
    render(() => (
      <ProviderModelPicker
        open={true}
        {...oneModel()}
      />
    ));
    return document.querySelector<HTMLInputElement>('[data-testid="model-picker-search"]')!;
  };
  const painted = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(() => setTimeout(resolve, 0), 0)));

  it("moves to the field once the panel is painted", async () => {
    const search = renderOpen();
    await painted();
    expect(document.activeElement).toBe(search);
  });

  it("moves to the field at a key pressed before then, which the field then takes", () => {
    const search = renderOpen();
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "a", bubbles: true }));
    expect(document.activeElement).toBe(search);
  });

  it("stays where a press in the panel put it first", async () => {
    renderOpen();
    const rail = document.querySelector<HTMLButtonElement>("[data-model-picker-provider]")!;
    rail.focus();
    await painted();
    expect(document.activeElement).toBe(rail);
  });
});

describe("the rail's choice", () => {
  it("lists the chosen instance's models when two instances of one driver have the same ones", async () => {
    const work: ProviderInstanceEntry = { ...entry, instanceId: "claudeAgent_work", displayName: "Work", isDefault: false };
    const models = [1, 2, 3].map((n) => ({ slug: `m${n}`, name: `M${n}`, isCustom: false }));
    render(() => (
      <ProviderModelPicker
        open={true}
        {...oneModel()}
        instanceEntries={[entry, work]}
        modelOptionsByInstance={new Map([["claudeAgent", models], ["claudeAgent_work", models]])}
      />
    ));
    const rows = () => [...document.querySelectorAll("[data-model-picker-row]")].map((row) => row.getAttribute("data-model-picker-row"));
    await vi.waitFor(() => expect(rows()).toEqual(["model:11:claudeAgentm1", "model:11:claudeAgentm2", "model:11:claudeAgentm3"]));
    document.querySelector<HTMLButtonElement>('[data-model-picker-provider="claudeAgent_work"]')!.click();
    await vi.waitFor(() => expect(rows()).toEqual(["model:16:claudeAgent_workm1", "model:16:claudeAgent_workm2", "model:16:claudeAgent_workm3"]));
  });
});

describe("closing and opening again", () => {
  const work: ProviderInstanceEntry = { ...entry, instanceId: "claudeAgent_work", displayName: "Work", isDefault: false };
  const models = (prefix: string, count: number) => Array.from({ length: count }, (_, n) => ({ slug: `${prefix}${n + 1}`, name: `${prefix.toUpperCase()}${n + 1}`, isCustom: false }));
  const rows = () => [...document.querySelectorAll("[data-model-picker-row]")].map((row) => row.getAttribute("data-model-picker-row"));
  const pointerOver = (target: Element) => target.dispatchEvent(Object.assign(new Event("pointerover", { bubbles: true }), { pointerType: "mouse" }));

  it("opens the kept panel as a fresh one over the lists as they are now: no search, the rail on the chosen instance, no tooltip", async () => {
    // idle moments come when the test says
    const idle: IdleRequestCallback[] = [];
    vi.stubGlobal("requestIdleCallback", (callback: IdleRequestCallback) => idle.push(callback));
    vi.stubGlobal("cancelIdleCallback", (handle: number) => (idle[handle - 1] = () => undefined));
    const runIdle = () => idle.splice(0).forEach((callback) => callback({ didTimeout: false, timeRemaining: () => 50 }));
    const [open, setOpen] = createSignal(false);
    const [options, setOptions] = createSignal(new Map([["claudeAgent", models("m", 3)], ["claudeAgent_work", models("w", 3)]]));
    render(() => (
      <ProviderModelPicker open={open()} onOpenChange={setOpen} {...oneModel()} instanceEntries={[entry, work]} modelOptionsByInstance={options()} />
    ));
    runIdle();
    // built ahead, out of the page
    expect(document.querySelector("[data-model-picker-content]")).toBeNull();

    setOpen(true);
    const panel = document.querySelector("[data-model-picker-content]")!;
    expect(rows()).toEqual(["model:11:claudeAgentm1", "model:11:claudeAgentm2", "model:11:claudeAgentm3"]);
    document.querySelector<HTMLButtonElement>('[data-model-picker-provider="claudeAgent_work"]')!.click();
    const search = document.querySelector<HTMLInputElement>('[data-testid="model-picker-search"]')!;
    search.value = "W2";
    search.dispatchEvent(new InputEvent("input", { bubbles: true }));
    await vi.waitFor(() => expect(rows()).toEqual(["model:16:claudeAgent_workw2"]));
    // hovered with focus elsewhere (once the field has taken it), so that no focus leaving the panel takes the
    // tooltip away on closing
    await vi.waitFor(() => expect(document.activeElement).toBe(search));
    document.querySelector<HTMLButtonElement>("[data-chat-provider-model-picker]")!.focus();
    pointerOver(document.querySelector('[data-model-picker-row] button[data-tooltip]')!);
    expect(document.querySelector("[data-model-picker-tooltip]")?.textContent).toBe("Add to favorites");

    setOpen(false);
    // kept in the page, hidden, and no open picker to it
    await vi.waitFor(() => expect(panel.closest("[hidden]")).not.toBeNull());
    expect(panel.isConnected).toBe(true);
    expect(document.querySelector("[data-model-picker-content]")).toBeNull();

    await vi.waitFor(() => expect(document.querySelector("[data-model-picker-tooltip]")).toBeNull());
    // the lists change while it is closed: the opening shows them without waiting for an idle moment
    setOptions(new Map([["claudeAgent", models("n", 2)], ["claudeAgent_work", models("w", 3)]]));
    setOpen(true);
    expect(document.querySelector("[data-model-picker-content]")).toBe(panel);
    expect(search.value).toBe("");
    expect(document.querySelector('[data-model-picker-provider="claudeAgent"]')!.getAttribute("aria-pressed")).toBe("true");
    expect(rows()).toEqual(["model:11:claudeAgentn1", "model:11:claudeAgentn2"]);
  });
});
