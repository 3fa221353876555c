import { describe, expect, it } from "vitest";
import { accountLabelInput, canCompleteAccountLogin } from "./accounts.logic.ts";

describe("adding an account", () => {
  it.each([
    [null, "code#state", false, false],
    ["https://claude.ai/oauth", "code-without-state", false, false],
    ["https://claude.ai/oauth", "code#state", false, true],
    ["https://claude.ai/oauth", "code#state", true, false],
  ] as const)("begun %s, code %s, busy %s: can add %s", (url, code, busy, can) => {
    expect(canCompleteAccountLogin({ url, code, busy })).toBe(can);
  });

  it("sends a label only when one is left after trimming", () => {
    expect(accountLabelInput("   ")).toEqual({});
    expect(accountLabelInput("  Work ")).toEqual({ label: "Work" });
  });
});
