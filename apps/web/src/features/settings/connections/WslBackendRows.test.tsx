import type { DesktopWslState } from "@kavri/contracts";
import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it } from "vitest";
import { WslBackendRows, type WslCalls, type WslLoad } from "./WslBackendRows.tsx";

const unavailable: DesktopWslState = { available: false, enabled: false, wslOnly: false, distro: null, distros: [], preflightError: null };

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

function mount(initial: WslLoad) {
  const [load, setLoad] = createSignal<WslLoad>(initial);
  const called: string[] = [];
  const calls: WslCalls = {
    retry: () => called.push("retry"),
    setEnabled: async (enabled) => called.push(`enabled ${enabled}`),
    setDistro: async (distro) => called.push(`distro ${distro}`),
    setWslOnly: async (enabled) => called.push(`only ${enabled}`),
  };
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(() => <WslBackendRows source={{ load, calls }} />, host);
  return { setLoad, called };
}

const titles = () => [...document.querySelectorAll("h3")].map((heading) => heading.textContent);
const button = (label: string) => [...document.querySelectorAll("button")].find((entry) => entry.textContent?.trim() === label);

describe("WSL backend rows", () => {
  it("draw nothing in a plain browser, where there is no desktop to ask", () => {
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(() => <WslBackendRows />, host);
    expect(host.textContent).toBe("");
  });

  it.each<[string, WslLoad, string[]]>([
    ["nothing before the first load", { _tag: "loading" }, []],
    ["nothing for a desktop without WSL", { _tag: "loaded", state: unavailable }, []],
    ["the backend switch when WSL is available", { _tag: "loaded", state: { ...unavailable, available: true } }, ["WSL backend"]],
    ["every row once the backend is enabled", { _tag: "loaded", state: { ...unavailable, enabled: true } }, ["WSL backend", "WSL distribution", "WSL only"]],
    ["every row in WSL-only mode with the backend on", { _tag: "loaded", state: { ...unavailable, available: true, enabled: true, wslOnly: true } }, ["WSL backend", "WSL distribution", "WSL only"]],
    ["the backend switch in WSL-only mode alone", { _tag: "loaded", state: { ...unavailable, wslOnly: true } }, ["WSL backend"]],
  ])("shows %s", (_, load, expected) => {
    mount(load);
    expect(titles()).toEqual(expected);
  });

  it("says a failed load happened and retries on demand, disabled while the retry runs", () => {
    const { setLoad, called } = mount({ _tag: "failed", message: "Failed to load WSL state.", retrying: false });
    expect(titles()).toEqual(["WSL backend"]);
    expect(document.body.textContent).toContain("Couldn't load the WSL backend state.");
    expect(document.body.textContent).toContain("Failed to load WSL state.");
    button("Retry")!.click();
    expect(called).toEqual(["retry"]);
    setLoad({ _tag: "failed", message: "Failed to load WSL state.", retrying: true });
    expect(button("Retrying…")!.disabled).toBe(true);
    // A retry that finds no WSL leaves nothing behind.
    setLoad({ _tag: "loaded", state: unavailable });
    expect(titles()).toEqual([]);
  });

  it("hands the switches' new values to the desktop and shows its preflight error", async () => {
    const { called } = mount({ _tag: "loaded", state: { ...unavailable, available: true, enabled: true, preflightError: "wsl.exe is missing" } });
    expect(document.body.textContent).toContain("wsl.exe is missing");
    document.querySelector<HTMLElement>('[aria-label="Enable WSL backend"]')!.click();
    await new Promise((done) => setTimeout(done, 0));
    document.querySelector<HTMLElement>('[aria-label="Use only the WSL backend"]')!.click();
    await new Promise((done) => setTimeout(done, 0));
    expect(called).toEqual(["enabled false", "only true"]);
  });
});
