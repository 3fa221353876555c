import { afterEach, describe, expect, test, vi } from "vitest";
import { createOscillationBreaker } from "./oscillationBreaker.ts";
import { replaceEqualDeep } from "./replaceEqualDeep.ts";
import { createSharedService } from "./sharedService.ts";
import { Schema } from "effect";
import {
  createDebouncedStorage,
  createMemoryStorage,
  getLocalStorageItem,
  LocalStorageOperationError,
  removeLocalStorageItem,
  resolveStorage,
  setLocalStorageItem,
} from "./storage.ts";
import { faviconUrlForOrigin } from "./favicon.ts";
import { newDraftId, newMessageId, newProjectId, newThreadId, randomUUID } from "./random.ts";

afterEach(() => vi.useRealTimers());

describe("oscillation breaker", () => {
  test("trips on the 12th hit inside 5 s, stays tripped through the cooldown, then counts afresh", () => {
    const trips: Array<number> = [];
    const breaker = createOscillationBreaker(12, 5_000, 1_000, (limit) => trips.push(limit));
    const answers = Array.from({ length: 12 }, (_, i) => breaker.hit(i * 400));
    expect(answers.slice(0, 11).every((tripped) => !tripped)).toBe(true);
    expect(answers[11]).toBe(true);
    expect(trips).toEqual([12]);
    expect(breaker.hit(5_000)).toBe(true);
    expect(breaker.isTripped(5_400)).toBe(false);
    expect(breaker.hit(5_400)).toBe(false);
  });

  test("hits spread wider than the window never trip", () => {
    const breaker = createOscillationBreaker(12, 5_000, 1_000);
    expect(Array.from({ length: 40 }, (_, i) => breaker.hit(i * 500)).some(Boolean)).toBe(false);
  });
});

test("replaceEqualDeep keeps the previous references of unchanged parts", () => {
  const previous = { a: { x: 1 }, b: [1, 2], c: { y: 2 } };
  expect(replaceEqualDeep(previous, { a: { x: 1 }, b: [1, 2], c: { y: 2 } })).toBe(previous);
  const next = replaceEqualDeep(previous, { a: { x: 1 }, b: [1, 2], c: { y: 3 } });
  expect(next).not.toBe(previous);
  expect(next.a).toBe(previous.a);
  expect(next.b).toBe(previous.b);
  expect(next.c).toEqual({ y: 3 });
  const date = new Date(0);
  expect(replaceEqualDeep({ d: new Date(0) }, { d: date }).d).toBe(date);
});

describe("debounced storage", () => {
  test("three writes within 300 ms write only the last; a remove cancels the pending write", () => {
    vi.useFakeTimers();
    const base = createMemoryStorage();
    const setItem = vi.spyOn(base, "setItem");
    const storage = createDebouncedStorage(base, 300);
    storage.setItem("k", "1");
    vi.advanceTimersByTime(100);
    storage.setItem("k", "2");
    vi.advanceTimersByTime(100);
    storage.setItem("k", "3");
    vi.advanceTimersByTime(300);
    expect(setItem.mock.calls).toEqual([["k", "3"]]);
    storage.setItem("k", "4");
    storage.removeItem("k");
    vi.advanceTimersByTime(1_000);
    expect(setItem).toHaveBeenCalledTimes(1);
    expect(base.getItem("k")).toBeNull();
  });

  test("flush writes the pending value at once", () => {
    vi.useFakeTimers();
    const base = createMemoryStorage();
    const storage = createDebouncedStorage(base);
    storage.setItem("k", "v");
    storage.flush();
    expect(base.getItem("k")).toBe("v");
  });
});

describe("storage resolution", () => {
  const refusing = () => ({
    getItem: () => null,
    setItem: () => {
      throw new DOMException("blocked", "SecurityError");
    },
    removeItem: () => undefined,
  });
  test.each([
    ["no storage", false, () => undefined],
    ["a storage missing an operation", false, () => ({ getItem: () => null, setItem: () => undefined })],
    ["a storage that refuses every write", false, refusing],
    ["a working storage", true, createMemoryStorage],
  ])("%s is kept: %s (else memory stands in)", (_name, kept, candidate) => {
    const given = candidate();
    const resolved = resolveStorage(given as never);
    expect(resolved === given).toBe(kept);
    resolved.setItem("k", "v");
    expect(resolved.getItem("k")).toBe("v");
    expect(resolved.getItem("kavricode:storage-probe")).toBeNull();
  });
});

describe("local storage items", () => {
  const Entry = Schema.Struct({ name: Schema.String, count: Schema.Number });
  afterEach(() => localStorage.clear());

  test("a value written is read back through its schema, and a removed one reads as null", () => {
    setLocalStorageItem("entry", { name: "a", count: 2 }, Entry);
    expect(localStorage.getItem("entry")).toBe('{"name":"a","count":2}');
    expect(getLocalStorageItem("entry", Entry)).toEqual({ name: "a", count: 2 });
    removeLocalStorageItem("entry");
    expect(getLocalStorageItem("entry", Entry)).toBeNull();
  });

  test("a stored value the schema refuses fails to decode; a value it cannot encode is not written", () => {
    localStorage.setItem("entry", '{"name":"a"}');
    expect(() => getLocalStorageItem("entry", Entry)).toThrow(LocalStorageOperationError);
    expect(() => getLocalStorageItem("entry", Entry)).toThrow("Failed to decode local storage item entry.");
    expect(() => setLocalStorageItem("entry", { name: "b" } as never, Entry)).toThrow("Failed to encode local storage item entry.");
    expect(localStorage.getItem("entry")).toBe('{"name":"a"}');
  });
});

test("a shared service runs once and stops after the last release; a second release of one start counts once", () => {
  const events: Array<string> = [];
  const start = createSharedService(() => {
    events.push("run");
    return () => events.push("stop");
  });
  const first = start();
  const second = start();
  first();
  first();
  expect(events).toEqual(["run"]);
  second();
  expect(events).toEqual(["run", "stop"]);
});

test.each([
  ["", null],
  ["not a url", null],
  ["file:///etc/passwd", null],
  ["https://example.com:8443/x?y", "https://icons.test/s2/favicons?domain=example.com%3A8443&sz=32"],
])("favicon URL of %j", (input, expected) => {
  expect(faviconUrlForOrigin(input, 32, "https://icons.test")).toBe(expected);
});

test("no favicon service configured gives no URL", () => {
  expect(faviconUrlForOrigin("https://example.com", 32, "")).toBeNull();
});

test.each([
  ["randomUUID", randomUUID],
  ["newProjectId", newProjectId],
  ["newThreadId", newThreadId],
  ["newDraftId", newDraftId],
  ["newMessageId", newMessageId],
])("%s gives a fresh version-4 UUID each time", (_name, make) => {
  const first: string = make();
  expect(first).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  expect(make()).not.toBe(first);
});
