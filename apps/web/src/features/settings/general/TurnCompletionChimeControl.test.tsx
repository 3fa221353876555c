import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import type { TurnCompletionChimeSound } from "@kavri/contracts";
import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TurnCompletionChimeControl } from "./TurnCompletionChimeControl.tsx";

const clip = { id: "custom-9", name: "Doorbell.wav", mimeType: "audio/wav", durationMs: 900, sizeBytes: 10, sha256: "ab", updatedAt: 1 };

let plays: string[] = [];
beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  plays = [];
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
    plays.push(this.src);
    return Promise.resolve();
  });
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => undefined);
  vi.spyOn(URL, "createObjectURL").mockImplementation(() => "blob:test");
});
afterEach(() => {
  // unmount first: leaving the page stops the chime, which needs the stand-ins
  cleanup();
  vi.restoreAllMocks();
});

/** The control over signals, as the General page holds it. */
function mount(initial: { sound: TurnCompletionChimeSound; enabled?: boolean; volume?: number }) {
  const [sound, setSound] = createSignal(initial.sound);
  const [enabled, setEnabled] = createSignal(initial.enabled ?? false);
  const [volume, setVolume] = createSignal(initial.volume ?? 100);
  render(() => (
    <TurnCompletionChimeControl
      enabled={enabled()}
      onEnabledChange={setEnabled}
      sound={sound()}
      onSoundChange={setSound}
      volume={volume()}
      onVolumeChange={setVolume}
      account={null}
    />
  ));
  return { sound, enabled, volume };
}

describe("the finished chime control", () => {
  it("explains, and plays nothing, when the chosen clip's bytes have not reached this device", async () => {
    mount({ sound: { selection: "custom", custom: clip } });
    fireEvent.click(screen.getByRole("button", { name: "Play the finished chime" }));
    expect((await screen.findByRole("alert")).textContent).toBe(
      "This sound has not reached this device yet. It arrives once you are signed in and connected.",
    );
    expect(plays).toEqual([]);
    expect(screen.getByText("Stays on this device until you sign in.")).toBeTruthy();
    expect(screen.getByText("Replace")).toBeTruthy();
    expect(screen.getByText("Remove")).toBeTruthy();
  });

  it("previews once when switched on, at the set volume, and not when switched off", async () => {
    const state = mount({ sound: { selection: "blip", custom: null }, volume: 40 });
    const toggle = screen.getByRole("switch", { name: "Play a chime when a thread finishes" });
    fireEvent.click(toggle);
    expect(state.enabled()).toBe(true);
    await vi.waitFor(() => expect(plays).toEqual(["blob:test"]));
    fireEvent.click(toggle);
    expect(state.enabled()).toBe(false);
    expect(plays).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Stop the finished chime" })).toBeTruthy();
  });

  it("shows 0 % and the muted icon with the volume at 0, the chime still on", () => {
    const state = mount({ sound: { selection: "blip", custom: null }, enabled: true });
    const slider = screen.getByLabelText("Finished chime volume") as HTMLInputElement;
    fireEvent.input(slider, { target: { value: "0" } });
    expect(state.volume()).toBe(0);
    expect(state.enabled()).toBe(true);
    expect(screen.getByText("0%")).toBeTruthy();
    expect(document.querySelector('[data-volume-level="muted"]')).not.toBeNull();
    expect(screen.getByText("Upload your own")).toBeTruthy();
  });

  it("removing the clip falls back to the default sound", async () => {
    const state = mount({ sound: { selection: "custom", custom: clip } });
    fireEvent.click(screen.getByText("Remove"));
    await vi.waitFor(() => expect(state.sound()).toEqual({ selection: "cycle-end", custom: null }));
  });
});
