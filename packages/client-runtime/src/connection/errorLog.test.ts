import { describe, expect, it } from "vitest";
import { safeErrorLogAttributes } from "./errorLog.ts";

describe("safeErrorLogAttributes", () => {
  it("keeps safe names, the first valid trace id along the causes, and cleaned stack frames", () => {
    const inner = { traceId: "not valid!", cause: { traceId: "trace-1.a:b" } };
    const error = Object.assign(new TypeError("secret text"), { _tag: "ConnectionTransientError", cause: inner });
    error.stack = [
      "TypeError: secret text",
      "    at connect (https://user:pw@app.example/assets/main.js?token=abc#x:10:5)",
      "fetchThing@file:///srv/app.js?q=1:3:9",
      "not a frame",
    ].join("\n");
    expect(safeErrorLogAttributes(error)).toEqual({
      errorType: "error",
      errorName: "TypeError",
      errorTag: "ConnectionTransientError",
      traceId: "trace-1.a:b",
      stack: "    at connect (https://app.example/assets/main.js:10:5)\nfetchThing@file:///srv/app.js:3:9",
    });
  });

  it.each([
    [null, { errorType: "null" }],
    [[1], { errorType: "array" }],
    ["text", { errorType: "primitive" }],
    [{ _tag: "has spaces Error" }, { errorType: "object" }],
    [{ _tag: "RpcFailure" }, { errorType: "object", errorTag: "RpcFailure" }],
  ])("describes %o", (value, expected) => {
    expect(safeErrorLogAttributes(value)).toEqual(expected);
  });

  it("stops on a cycle of causes and survives throwing getters", () => {
    const looped: Record<string, unknown> = {};
    looped["cause"] = looped;
    expect(safeErrorLogAttributes(looped)).toEqual({ errorType: "object" });
    const hostile = Object.defineProperty({}, "_tag", {
      get() {
        throw new Error("no");
      },
    });
    expect(safeErrorLogAttributes(hostile)).toEqual({ errorType: "object" });
  });
});
