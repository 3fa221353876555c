import { render } from "solid-js/web";
import { afterEach, describe, expect, it } from "vitest";
import { ExposureDialog, TailscaleDisableDialog } from "./NetworkAccessDialogs.tsx";

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
});

const frames = () => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 0))));
const popup = (id: string) => document.querySelector<HTMLElement>(`[data-testid='${id}']`)!;
const texts = (root: HTMLElement) => ({
  description: root.querySelector("p")?.textContent ?? null,
  buttons: [...root.querySelectorAll("button")].map((button) => button.textContent?.trim()),
});

describe("network access confirmations", () => {
  // The desktop applies a change in place: no text promises a restart.
  it.each([
    ["network-accessible", false, "KavriCode will expose this environment over the network.", ["Cancel", "Enable"]],
    ["local-only", false, "KavriCode will limit this environment back to this machine.", ["Cancel", "Disable"]],
    ["network-accessible", true, "KavriCode will expose this environment over the network.", ["Cancel", "Enabling…"]],
    ["local-only", true, "KavriCode will limit this environment back to this machine.", ["Cancel", "Disabling…"]],
  ] as const)("the %s confirmation (running: %s) says what happens", async (mode, running, description, buttons) => {
    dispose = render(
      () => <ExposureDialog pendingMode={mode} open={true} running={running} onOpenChange={() => {}} onClosed={() => {}} onConfirm={() => {}} />,
      document.body,
    );
    await frames();
    expect(texts(popup("network-access-dialog"))).toEqual({ description, buttons });
  });

  it("switching Tailscale HTTPS off says it stops Tailscale Serve", async () => {
    dispose = render(() => <TailscaleDisableDialog open={true} running={false} onClose={() => {}} onConfirm={() => {}} />, document.body);
    await frames();
    expect(texts(popup("tailscale-disable-dialog"))).toEqual({
      description: "KavriCode will stop Tailscale Serve for this backend.",
      buttons: ["Cancel", "Disable"],
    });
  });
});
