import type { DiscoveredLocalServer } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import {
  describePreviewError,
  getConfiguredPreviewUrls,
  holdServerOrder,
  isBrowserPreviewFile,
  mergeServers,
  previewableServerTitle,
  previewErrorLabel,
  shouldShowPreviewEmptyState,
  unreachableHost,
} from "./previewLocalServers.logic.ts";

const scanned = (host: string, port: number, processName: string | null = null): DiscoveredLocalServer =>
  ({ host, port, url: `http://${host}:${port}/`, processName, pid: processName ? 4242 : null, terminal: null }) as DiscoveredLocalServer;

describe("offered servers", () => {
  it("a public configured address is not offered; https without a port is offered on 443", () => {
    const merged = mergeServers([], ["https://example.com/", "https://localhost/app"], []);
    expect(merged.map((server) => [server.host, server.port, server.source])).toEqual([["localhost", 443, "configured"]]);
  });

  it("a configured address the scanner also sees is one listening entry among the configured ones", () => {
    const merged = mergeServers([scanned("localhost", 3000), scanned("localhost", 5173, "vite")], ["http://localhost:5173/", "http://localhost:8080/"], []);
    expect(merged.map((server) => [server.port, server.source, server.listening, server.processName])).toEqual([
      [5173, "configured", true, "vite"],
      [8080, "configured", false, null],
      [3000, "scanner", true, null],
    ]);
  });

  it("a recent address the scanner already offers is not repeated; localhost and 127.0.0.1 stay apart", () => {
    const merged = mergeServers([scanned("localhost", 3000)], [], ["http://localhost:3000/x", "http://127.0.0.1:3000/", "http://localhost:4000/"]);
    expect(merged.map((server) => `${server.source}:${server.host}:${server.port}`)).toEqual(["scanner:localhost:3000", "recent:127.0.0.1:3000", "recent:localhost:4000"]);
  });

  it("while the pointer is over the list, drawn rows keep their places: a new server comes last, a gone one stays as not listening", () => {
    const drawn = mergeServers([scanned("localhost", 5173, "vite"), scanned("localhost", 8080)], [], []);
    // the next scan: a server on a lower port started, the one on 8080 stopped, vite's name changed
    const latest = mergeServers([scanned("localhost", 3000, "next"), scanned("localhost", 5173, "vite dev")], [], []);
    expect(latest.map((server) => server.port)).toEqual([3000, 5173]);
    const held = holdServerOrder(drawn, latest);
    expect(held.map((server) => [server.port, server.listening, server.processName])).toEqual([
      [5173, true, "vite dev"],
      [8080, false, null],
      [3000, true, "next"],
    ]);
    // a row the latest scan still has is its object, so its element is kept
    expect(held[0]).toBe(latest[1]);
    // held again over the same scan, nothing moves
    expect(holdServerOrder(held, latest).map((server) => server.port)).toEqual([5173, 8080, 3000]);
  });

  it.each([
    ["a scanner entry without a process", { processName: null, listening: true, source: "scanner" }, "Listening"],
    ["a named process", { processName: "node", listening: true, source: "scanner" }, "node"],
    ["a configured entry not listening", { processName: null, listening: false, source: "configured" }, "Configured"],
    ["a recent entry", { processName: null, listening: false, source: "recent" }, "Recently seen"],
  ] as const)("title of %s", (_name, fields, title) => {
    expect(previewableServerTitle({ host: "localhost", port: 1, url: "", pid: null, terminal: null, ...fields })).toBe(title);
  });

  it("configured addresses come from the scripts in order", () => {
    expect(getConfiguredPreviewUrls([{ previewUrl: "http://localhost:1/" }, {}, { previewUrl: "http://localhost:2/" }])).toEqual(["http://localhost:1/", "http://localhost:2/"]);
    expect(getConfiguredPreviewUrls(undefined)).toEqual([]);
  });

  it("the empty state shows without a snapshot or while idle", () => {
    const base = { threadId: "t", tabId: "a", canGoBack: false, canGoForward: false, updatedAt: "" };
    expect(shouldShowPreviewEmptyState(null)).toBe(true);
    expect(shouldShowPreviewEmptyState({ ...base, navStatus: { _tag: "Idle" } })).toBe(true);
    expect(shouldShowPreviewEmptyState({ ...base, navStatus: { _tag: "Loading", url: "http://x.test/", title: "" } })).toBe(false);
  });
});

describe("unreachable page", () => {
  it.each([
    ["ERR_CONNECTION_REFUSED", -102, "Connection refused", "ERR_CONNECTION_REFUSED"],
    ["", -105, "Network error", "ERR_105"],
    ["", 0, "Network error", "ERR_FAILED"],
    ["ERR_SOMETHING_NEW", -999, "ERR_SOMETHING_NEW", "ERR_SOMETHING_NEW"],
    ["toString", -1, "toString", "toString"],
  ])("%s / %d reads %s, labelled %s", (name, code, description, label) => {
    expect(describePreviewError(name)).toBe(description);
    expect(previewErrorLabel(name, code)).toBe(label);
  });

  it("shows host and port, or the whole address when it does not parse", () => {
    expect(unreachableHost("http://localhost:5173/a?b")).toBe("localhost:5173");
    expect(unreachableHost("not a url")).toBe("not a url");
  });
});

describe("browser files", () => {
  it.each([
    ["report.HTML?download=1", true],
    ["docs/index.htm#top", true],
    ["paper.Pdf", true],
    ["report.html.txt", false],
    ["readme.md", false],
  ])("%s: %s", (path, expected) => {
    expect(isBrowserPreviewFile(path)).toBe(expected);
  });
});
