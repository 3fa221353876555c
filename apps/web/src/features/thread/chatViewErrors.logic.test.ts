import { describe, expect, test } from "vitest";
import {
  chatActionErrorMessage,
  promoteLocalDraftThreadError,
  resolveLocalThreadErrorTarget,
  resolveVisibleThreadError,
  sanitizeThreadError,
  writeLocalThreadError,
} from "./chatViewErrors.logic.ts";

describe("thread error rules", () => {
  test.each([
    ["WebSocket ping timeout", null],
    ["Socket is not connected", null],
    ["SocketCloseError: the socket closed (1006)", null],
    ["Thread 't' does not exist for command 'c'.", "Thread 't' does not exist for command 'c'."],
  ])("%s → %s", (message, expected) => {
    expect(sanitizeThreadError(message)).toBe(expected);
  });

  test("an equal write keeps the first time; a different one replaces it", () => {
    const first = writeLocalThreadError({}, "k", { message: "boom", at: 1 });
    expect(writeLocalThreadError(first, "k", { message: "boom", at: 9 })).toBe(first);
    expect(writeLocalThreadError(first, "k", { message: null, at: 9 })["k"]).toEqual({ message: null, at: 9 });
    expect(writeLocalThreadError({}, "k", { message: null, at: 1 })).toEqual({});
  });

  test("promotion keeps a later or equal server entry", () => {
    const draft = { message: "draft failed", at: 5 };
    expect(promoteLocalDraftThreadError({ k: { message: "later", at: 6 } }, "k", draft)["k"]!.message).toBe("later");
    expect(promoteLocalDraftThreadError({ k: { message: "earlier", at: 4 } }, "k", draft)["k"]).toBe(draft);
    expect(promoteLocalDraftThreadError({}, "k", draft)["k"]).toBe(draft);
  });

  test("targets: the routed server thread, else the draft id, else the target thread id", () => {
    const route = { environmentId: "e", threadId: "a" };
    const server = { environmentId: "e", id: "a" };
    const base = { routeThreadRef: route, routeThreadKey: "e:a", draftId: null };
    expect(resolveLocalThreadErrorTarget({ ...base, activeServerThread: server, targetThreadId: "a" })).toEqual({ map: "server", key: "e:a" });
    expect(resolveLocalThreadErrorTarget({ ...base, activeServerThread: server, targetThreadId: "b" })).toEqual({ map: "draft", key: "b" });
    expect(resolveLocalThreadErrorTarget({ ...base, draftId: "d", activeServerThread: null, targetThreadId: "a" })).toEqual({ map: "draft", key: "d" });
  });

  test("visible error: a local one, even empty, hides the session's", () => {
    const base = { isServerThread: true, sessionLastError: "session died", localDraftError: null };
    expect(resolveVisibleThreadError({ ...base, localServerError: null })).toBe("session died");
    expect(resolveVisibleThreadError({ ...base, localServerError: "" })).toBe("");
    expect(resolveVisibleThreadError({ ...base, isServerThread: false, localServerError: "x", localDraftError: "d" })).toBe("d");
  });

  test("an action's message is the error's own, else its fallback", () => {
    expect(chatActionErrorMessage(new Error("refused"), "Failed")).toBe("refused");
    expect(chatActionErrorMessage("nope", "Failed")).toBe("Failed");
    expect(chatActionErrorMessage(undefined)).toBe("An error occurred.");
  });
});
