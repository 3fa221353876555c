import { describe, expect, it } from "vitest";
import { terminalStatusFromRunningIds } from "./threadStatusIndicators.logic.ts";

describe("terminal indicator", () => {
  it("shows one indicator whatever the count, none without terminals", () => {
    expect(terminalStatusFromRunningIds([])).toBeNull();
    expect(terminalStatusFromRunningIds(["a", "b"])?.label).toBe("Terminal process running");
  });
});
