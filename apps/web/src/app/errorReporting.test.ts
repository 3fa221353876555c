import { afterEach, beforeEach, expect, test, vi } from "vitest";
import {
  RECENT_CLIENT_ERRORS_KEY,
  formatClientErrors,
  installGlobalErrorReporting,
  recentClientErrors,
  reportRenderError,
} from "./errorReporting.ts";

let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  localStorage.clear();
  consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => consoleError.mockRestore());
// Only this module's lines: work another file left running in the worker (they share one document) may log while
// the spy is on.
const reported = () => consoleError.mock.calls.map((call: Array<unknown>) => call[0]).filter((line: unknown) => String(line).startsWith("[KavriCode]"));

let clock = 1_000_000;
const later = (ms: number) => (clock += ms);

test("the same error twice within 2,000 ms from one source logs and stores once; after the window again", () => {
  const error = new Error("row broke");
  reportRenderError("Sidebar", error, later(10_000));
  reportRenderError("Sidebar", error, later(1_999));
  expect(reported()).toEqual(["[KavriCode] Sidebar failed: row broke"]);
  reportRenderError("Composer", error, later(1));
  reportRenderError("Sidebar", error, later(2_000));
  expect(reported()).toHaveLength(3);
  expect(recentClientErrors().map((e) => e.source)).toEqual(["Sidebar", "Composer", "Sidebar"]);
});

test("after 12 errors the stored list holds the newest 10, newest first", () => {
  for (let i = 1; i <= 12; i += 1) reportRenderError("Loop", `failure ${i}`, later(10_000));
  const stored = JSON.parse(localStorage.getItem(RECENT_CLIENT_ERRORS_KEY)!) as Array<{ message: string; stack: null }>;
  expect(stored.map((e) => e.message)).toEqual(Array.from({ length: 10 }, (_, i) => `failure ${12 - i}`));
  expect(stored[0]!.stack).toBeNull();
});

test.each([
  [{ a: 1 }, '{"a":1}'],
  [Object.assign(new Error(""), { name: "QuietError" }), "QuietError"],
])("describes %j as %j", (error, message) => {
  reportRenderError("Describe", error, later(10_000));
  expect(recentClientErrors()[0]!.message).toBe(message);
});

test("a benign resize-observer notice is neither logged nor stored; other window errors are", () => {
  // A window of its own: the test files of a worker share one document, and listeners earlier files left on its
  // window would hear these events too.
  const frame = document.body.appendChild(document.createElement("iframe"));
  const target = frame.contentWindow!;
  installGlobalErrorReporting(target);
  installGlobalErrorReporting(target);
  target.dispatchEvent(new ErrorEvent("error", { message: "ResizeObserver loop completed with undelivered notifications." }));
  target.dispatchEvent(new ErrorEvent("error", { message: "ResizeObserver loop limit exceeded" }));
  expect(reported()).toEqual([]);
  expect(recentClientErrors()).toEqual([]);
  const message = `boom ${crypto.randomUUID()}`;
  target.dispatchEvent(new ErrorEvent("error", { message, error: new Error(message) }));
  expect(reported()).toEqual([`[KavriCode] Uncaught error failed: ${message}`]);
  expect(recentClientErrors().map((error) => error.source)).toEqual(["Uncaught error"]);
  frame.remove();
});

test("formatting gives three lines per error separated by a blank line", () => {
  const text = formatClientErrors([
    { at: "T1", source: "A", route: "", appVersion: "1.0", message: "m1", stack: null },
    { at: "T2", source: "B", route: "/#/x", appVersion: "1.0", message: "m2", stack: "s" },
  ]);
  expect(text).toBe("T1  A  (KavriCode 1.0, /)\nm1\n(no stack)\n\nT2  B  (KavriCode 1.0, /#/x)\nm2\ns");
});

test("an unreadable stored list reads as empty", () => {
  localStorage.setItem(RECENT_CLIENT_ERRORS_KEY, "{]");
  expect(recentClientErrors()).toEqual([]);
  localStorage.setItem(RECENT_CLIENT_ERRORS_KEY, '{"not":"a list"}');
  expect(recentClientErrors()).toEqual([]);
  localStorage.setItem(RECENT_CLIENT_ERRORS_KEY, '[{"at":"T1","message":"no source, no stack"}]');
  expect(recentClientErrors()).toEqual([]);
});
