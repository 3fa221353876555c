import { Registry } from "@effect-atom/atom";
import { describe, expect, it, vi } from "vitest";
import { threadPreviewActions } from "./threadPreviewSurfaces.tsx";

/** Only env-1 has a prepared connection. */
const readPreparedConnection = (environmentId: string) => (environmentId === "env-1" ? { httpBaseUrl: "http://127.0.0.1:4100/" } : null);

const actions = () => {
  const registry = Registry.make();
  const createUrl = vi.fn();
  const open = vi.fn();
  const atoms = { readPreparedConnection, assetEnvironment: { createUrl }, previewEnvironment: { open } } as never;
  return { ...threadPreviewActions({ registry, atoms }, () => undefined), createUrl, open };
};

const failureMessage = (result: { readonly _tag: string; readonly cause?: unknown }) => {
  expect(result._tag).toBe("Failure");
  const cause = result.cause as Error;
  expect(cause.name).toBe("BrowserPreviewUnavailableError");
  return cause.message;
};

describe("opening a reply's links and files in the in-app browser", () => {
  it("needs the thread for a link", async () => {
    expect(failureMessage(await actions().openUrlInPreview(undefined, "http://localhost:5173/"))).toBe("Thread context is unavailable.");
  });

  it("needs the thread and a connected environment for a file, before anything is asked of the server", async () => {
    const a = actions();
    expect(failureMessage(await a.openFileInPreview(undefined, "/w/index.html"))).toBe("Environment is not connected.");
    expect(failureMessage(await a.openFileInPreview({ environmentId: "env-gone", threadId: "t1" }, "/w/index.html"))).toBe("Environment is not connected.");
    expect(a.createUrl).not.toHaveBeenCalled();
  });

  it("says the browser is missing where the page has none", async () => {
    const a = actions();
    const thread = { environmentId: "env-1", threadId: "t1" };
    expect(failureMessage(await a.openUrlInPreview(thread, "http://localhost:5173/"))).toBe("The integrated browser is unavailable in this runtime.");
    expect(failureMessage(await a.openFileInPreview(thread, "/w/index.html"))).toBe("The integrated browser is unavailable in this runtime.");
    expect(a.open).not.toHaveBeenCalled();
  });
});
