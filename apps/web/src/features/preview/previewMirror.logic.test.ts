import type { DesktopPreviewNavStatus, DesktopPreviewTabState } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import { agentBrowserCursorOpacity, browserControlBadge, buildReportInput, NO_STATUS_REPORT, projectDesktopState, shouldClearBrowserPointer } from "./previewMirror.logic.ts";

const idle: DesktopPreviewNavStatus = { kind: "Idle" };
const loading = (url: string): DesktopPreviewNavStatus => ({ kind: "Loading", url, title: "" });
const success = (url: string): DesktopPreviewNavStatus => ({ kind: "Success", url, title: "App" });
const failed = (url: string): DesktopPreviewNavStatus => ({ kind: "LoadFailed", url, title: "", code: -102, description: "ERR_CONNECTION_REFUSED" });

const tabState = (navStatus: DesktopPreviewNavStatus): DesktopPreviewTabState => ({
  tabId: "rt",
  webContentsId: 7,
  navStatus,
  canGoBack: true,
  canGoForward: false,
  zoomFactor: 1.25,
  pictureInPicture: false,
  colorScheme: "dark",
  controller: "agent",
  updatedAt: "t",
});

describe("agent cursor on navigation", () => {
  it.each([
    ["the first status never clears", null, loading("a"), false],
    ["Loading of the same URL after Success", success("a"), loading("a"), true],
    ["Success to Success with a new URL", success("a"), success("b"), true],
    ["Success to Success with the same URL", success("a"), success("a"), false],
    ["Idle to Loading (the Loading rule first)", idle, loading("a"), true],
    ["Loading to Idle", loading("a"), idle, false],
    ["Success to Idle", success("a"), idle, false],
    ["Loading to Loading of the same URL", loading("a"), loading("a"), false],
  ] as const)("%s", (_name, previous, next, expected) => {
    expect(shouldClearBrowserPointer(previous, next)).toBe(expected);
  });
});

describe("status reports", () => {
  const reportsFor = (statuses: ReadonlyArray<DesktopPreviewNavStatus>): Array<unknown> => {
    let last = NO_STATUS_REPORT;
    const reports: Array<unknown> = [];
    for (const status of statuses) {
      const report = buildReportInput("thread", "tab", tabState(status), last);
      if (!report) continue;
      reports.push(report.input.navStatus);
      last = report.last;
    }
    return reports;
  };

  it("three Loading states of one URL give one report; two failures give two", () => {
    expect(reportsFor([loading("http://a.test/"), loading("http://a.test/"), loading("http://a.test/"), failed("http://a.test/"), failed("http://a.test/"), idle])).toEqual([
      { _tag: "Loading", url: "http://a.test/", title: "" },
      { _tag: "LoadFailed", url: "http://a.test/", title: "", code: -102, description: "ERR_CONNECTION_REFUSED" },
      { _tag: "LoadFailed", url: "http://a.test/", title: "", code: -102, description: "ERR_CONNECTION_REFUSED" },
    ]);
  });

  it("a title that arrives after the load is reported; the same title again is not", () => {
    const titled = (title: string): DesktopPreviewNavStatus => ({ kind: "Success", url: "http://a.test/", title });
    expect(reportsFor([loading("http://a.test/"), titled(""), titled("Agent page"), titled("Agent page")])).toEqual([
      { _tag: "Loading", url: "http://a.test/", title: "" },
      { _tag: "Success", url: "http://a.test/", title: "" },
      { _tag: "Success", url: "http://a.test/", title: "Agent page" },
    ]);
  });

  it("a report carries the server's tab id and the history flags", () => {
    expect(buildReportInput("thread", "server-tab", tabState(success("http://a.test/")), NO_STATUS_REPORT)?.input).toEqual({
      threadId: "thread",
      tabId: "server-tab",
      canGoBack: true,
      canGoForward: false,
      navStatus: { _tag: "Success", url: "http://a.test/", title: "App" },
    });
  });
});

it("the overlay is the desktop state's projection", () => {
  expect(projectDesktopState(tabState(loading("x")))).toEqual({
    hasWebContents: true,
    canGoBack: true,
    canGoForward: false,
    loading: true,
    zoomFactor: 1.25,
    pictureInPicture: false,
    colorScheme: "dark",
    controller: "agent",
  });
  expect(projectDesktopState({ ...tabState(idle), webContentsId: null }).hasWebContents).toBe(false);
});

it.each([
  [true, "human", 1],
  [false, "human", 0.18],
  [false, "agent", 0.35],
  [false, "none", 0.35],
] as const)("cursor active %s under %s: opacity %d", (active, controller, opacity) => {
  expect(agentBrowserCursorOpacity(active, controller)).toBe(opacity);
});

describe("the control badge", () => {
  it.each([
    ["agent", true, "agent"],
    ["agent", false, null],
    ["human", false, "human"],
    ["human", true, "human"],
    ["none", true, null],
  ] as const)("controller %s with the turn running %s shows %s", (controller, running, badge) => {
    expect(browserControlBadge(controller, running)).toBe(badge);
  });
});
