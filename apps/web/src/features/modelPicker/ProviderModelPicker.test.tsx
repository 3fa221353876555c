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
