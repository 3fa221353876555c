import type { DesktopUpdateState } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import type { ProviderUpdateSidebarPillView } from "./providerUpdates.logic.ts";
import {
  advanceProviderPill,
  desktopReleaseNotesSections,
  desktopUpdatePillLabel,
  dismissProviderPill,
  finishProviderPillLeave,
  INITIAL_PROVIDER_PILL_STATE,
  type ProviderPillState,
} from "./updatePills.logic.ts";

const desktop = (overrides: Partial<DesktopUpdateState>) => ({ enabled: true, status: "idle", availableVersion: null, downloadedVersion: null, downloadPercent: null, errorContext: null, ...overrides }) as DesktopUpdateState;
const pill = (key: string, tone: ProviderUpdateSidebarPillView["tone"] = "error"): ProviderUpdateSidebarPillView => ({ key, tone, title: key, description: key });

describe("desktopReleaseNotesSections", () => {
  const notes = [
    { version: "1.5.0-nightly.3", items: ["Faster thread switching", "Fix a crash on wake"] },
    { version: "1.5.0-nightly.2", items: ["New sidebar art"] },
  ];
  it("heads the newest notes \"What's changed\" and each older one with its version", () => {
    expect(desktopReleaseNotesSections(desktop({ status: "available", channel: "nightly", releaseNotes: notes }))).toEqual([
      { heading: "What's changed", items: ["Faster thread switching", "Fix a crash on wake"] },
      { heading: "Changes in 1.5.0-nightly.2", items: ["New sidebar art"] },
    ]);
  });
  it.each<[string, Partial<DesktopUpdateState> | null]>([
    ["another channel", { channel: "latest", releaseNotes: notes }],
    ["nightly without notes", { channel: "nightly", releaseNotes: [] }],
    ["no state yet", null],
  ])("keeps the plain tooltip for %s", (_, overrides) => {
    expect(desktopReleaseNotesSections(overrides ? desktop(overrides) : null)).toBeNull();
  });
});

describe("desktopUpdatePillLabel", () => {
  it.each<[Partial<DesktopUpdateState> | null, string]>([
    [{ status: "downloading", downloadPercent: 42.7 }, "Downloading (42%)"],
    [{ status: "downloading" }, "Downloading…"],
    [{ status: "downloaded", downloadedVersion: "2.0.0" }, "Restart to update"],
    [{ status: "available", availableVersion: "2.0.0" }, "Update available"],
    [null, "Update available"],
  ])("%j reads %j", (overrides, label) => {
    expect(desktopUpdatePillLabel(overrides ? desktop(overrides) : null)).toBe(label);
  });
});

describe("the provider pill's sequence", () => {
  it("lets the first notice finish sliding out before the latest comes in, skipping the one between", () => {
    let state: ProviderPillState = advanceProviderPill(INITIAL_PROVIDER_PILL_STATE, pill("running", "loading"));
    expect(state.rendered?.key).toBe("running");
    state = advanceProviderPill(state, pill("failed"));
    expect(state).toMatchObject({ rendered: { key: "running" }, leavingKey: "running", pending: { key: "failed" } });
    // a second change while the first leaves waits for the slide to end
    state = advanceProviderPill(state, pill("succeeded", "success"));
    expect(state.pending?.key).toBe("failed");
    state = finishProviderPillLeave(state);
    expect(state).toMatchObject({ rendered: { key: "failed" }, leavingKey: null });
    state = advanceProviderPill(state, pill("succeeded", "success"));
    expect(state.leavingKey).toBe("failed");
    state = advanceProviderPill(finishProviderPillLeave(state), pill("succeeded", "success"));
    expect(state.rendered?.key).toBe("succeeded");
    expect(state.dismissedKeys.size).toBe(0);
  });

  it("keeps a dismissed notice away for good once it has slid out", () => {
    let state = advanceProviderPill(INITIAL_PROVIDER_PILL_STATE, pill("succeeded", "success"));
    state = finishProviderPillLeave(dismissProviderPill(state));
    expect(state.rendered).toBeNull();
    expect([...state.dismissedKeys]).toEqual(["succeeded"]);
  });

  it("lets a notice that clears slide out with nothing after it", () => {
    let state = advanceProviderPill(INITIAL_PROVIDER_PILL_STATE, pill("failed"));
    state = advanceProviderPill(state, null);
    expect(state.leavingKey).toBe("failed");
    state = finishProviderPillLeave(state);
    expect(state.rendered).toBeNull();
    expect(state.dismissedKeys.size).toBe(0);
  });
});
