import { describe, expect, it, vi } from "vitest";
import { DiffWorkerError, syncDiffWorkerPoolTheme, type DiffWorkerThemeTarget } from "./diffWorkerTheme.ts";

const pool = (theme: string, fail?: "get" | "set") => {
  const setRenderOptions = vi.fn(async () => {
    if (fail === "set") throw new Error("worker gone");
  });
  const target = {
    getDiffRenderOptions: () => {
      if (fail === "get") throw new Error("terminated");
      return { theme };
    },
    setRenderOptions,
  } as unknown as DiffWorkerThemeTarget;
  return { target, setRenderOptions };
};

describe("the highlighting workers follow the appearance", () => {
  it("sets the new theme only when it differs", async () => {
    const light = pool("ravuvi-light");
    await syncDiffWorkerPoolTheme(light.target, "ravuvi-dark");
    expect(light.setRenderOptions).toHaveBeenCalledExactlyOnceWith({ theme: "ravuvi-dark" });
    const dark = pool("ravuvi-dark");
    await syncDiffWorkerPoolTheme(dark.target, "ravuvi-dark");
    expect(dark.setRenderOptions).not.toHaveBeenCalled();
  });

  it.each([
    ["get", "get-render-options"],
    ["set", "set-render-options"],
  ] as const)("reports a failed %s without throwing", async (fail, operation) => {
    const report = vi.fn();
    await expect(syncDiffWorkerPoolTheme(pool("ravuvi-light", fail).target, "ravuvi-dark", report)).resolves.toBeUndefined();
    const error = report.mock.calls[0]![0] as DiffWorkerError;
    expect(error).toBeInstanceOf(DiffWorkerError);
    expect([error.operation, error.message]).toEqual([operation, `Diff worker operation ${operation} failed for theme ravuvi-dark.`]);
  });
});
