// The product interface in chromium against a real `kavri serve`, for suites that check a screen end to end: one
// server per suite (optionally with the real claude CLI talking to the loopback Messages API stand-in), git
// projects and threads made over the owner's socket, and pages that reach the server through a desktop-bridge
// stand-in. The product is built once per test run and shared by every suite that uses it.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import type { PreviewServer } from "vite";
import { afterAll, beforeAll, beforeEach } from "vitest";
import { installDesktopBridgeStandIn, previewProductBuild } from "./builtInterface.ts";
import { failOnConsoleErrors, opensNoPlayground } from "./harness.ts";

export interface RealServer {
  readonly stateDir: string;
  readonly pid: number;
  readonly port: number;
  readonly ownerToken: string;
  readonly environmentId: string;
  readonly httpBase: string;
  readonly wsBase: string;
  readonly output: () => string;
  readonly stop: () => Promise<void>;
  /** Only with `claude`: the stand-in's address and the file recording every request the CLI made. */
  readonly messagesApi?: { readonly baseUrl: string; readonly requestsFile: string };
}

interface FrameReader {
  readonly exchange: (frame: unknown) => Promise<string>;
  readonly close: () => Promise<void>;
}

export interface RealWorkspace {
  readonly server: RealServer;
  readonly appUrl: string;
  /** Sends one orchestration command as the owner; rejects unless the server accepted it. */
  dispatch(command: Record<string, unknown>): Promise<void>;
  /** Calls one method as the owner; rejects unless it succeeded, else answers its value. */
  call(method: string, payload: unknown): Promise<unknown>;
  /** A fresh git repository (one commit holding `files`, README.md by default) made a project; returns its ids. */
  gitProject(title: string, files?: Readonly<Record<string, string>>): Promise<{ readonly projectId: string; readonly root: string }>;
  /**
   * A thread in `projectId`; with `claude` its model is Claude's unless `overrides` says otherwise. Fields of
   * `overrides` replace those of the `thread.create` command.
   */
  thread(projectId: string, title: string, overrides?: Readonly<Record<string, unknown>>): Promise<string>;
  /** Sends `thread.turn.start` with a user message holding `text`; returns the message id. */
  startTurn(threadId: string, text: string, overrides?: Readonly<Record<string, unknown>>): Promise<string>;
  /** The server's thread detail (`GET /api/orchestration/threads/:id`). */
  threadDetail(threadId: string): Promise<Record<string, unknown>>;
  /** Polls the thread detail until `check` holds, for up to `timeoutMs`. */
  waitForThread(threadId: string, what: string, check: (detail: any) => boolean, timeoutMs?: number): Promise<any>;
  /** Gives `page` the bridge stand-in and opens the interface at `route` (a hash path such as "/" or "/env/thread-1"). */
  open(page: Page, route?: string): Promise<void>;
}

/** A fresh git repository (one commit holding `files`) made a project titled `title` through `dispatch`. */
export async function makeGitProject(
  dispatch: (command: Record<string, unknown>) => Promise<void>,
  title: string,
  files: Readonly<Record<string, string>> = { "README.md": `# ${title}\n` },
): Promise<{ readonly projectId: string; readonly root: string }> {
  const harness = (await import(e2e("harness"))) as { makeStateDir: () => Promise<string> };
  const root = await harness.makeStateDir();
  const git = (...args: string[]) => execFileSync("git", ["-C", root, ...args], { stdio: "ignore" });
  git("init", "-q", "-b", "main");
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, name)), { recursive: true });
    writeFileSync(join(root, name), text);
  }
  git("add", "-A");
  git("-c", "user.name=Kavri Tests", "-c", "user.email=tests@kavricode.invalid", "commit", "-q", "-m", "initial");
  const projectId = `project-${randomUUID()}`;
  await dispatch({
    type: "project.create",
    commandId: randomUUID(),
    projectId,
    title,
    workspaceRoot: root,
    createWorkspaceRootIfMissing: false,
    defaultModelSelection: null,
    createdAt: new Date().toISOString(),
  });
  return { projectId, root };
}

export interface RealWorkspaceOptions {
  /** Start the server with the real claude CLI on its search path, pointed at the Messages API stand-in. */
  readonly claude?: boolean;
  /** Start the server with the real codex app-server, pointed at a Responses API stand-in (threads default to it). */
  readonly codex?: boolean;
  /** Environment entries for the server process. */
  readonly env?: Readonly<Record<string, string | undefined>>;
  /** Serve the run's product build stamped as this release, as a newer interface than the server. */
  readonly appVersion?: string;
  /** Start the server program pinned to the test release key, which offers self-update (plain server only). */
  readonly pinnedTestKey?: boolean;
}

// The end-to-end helpers live in their own TypeScript project; they are loaded by path so this one does not compile them.
const e2e = (name: string) => fileURLToPath(new URL(`../../../tests/e2e/${name}.ts`, import.meta.url));

/**
 * Before `open`: the desktop-bridge stand-in the page gets lacks the named members (such as "confirm" or
 * "showContextMenu"), so the interface draws its own dialogs and menus, as in a paired browser.
 */
export async function withoutBridgeMembers(page: Page, members: ReadonlyArray<string>): Promise<void> {
  await page.addInitScript((names: ReadonlyArray<string>) => {
    let bridge: Record<string, unknown> | undefined;
    Object.defineProperty(window, "desktopBridge", {
      configurable: true,
      get: () => bridge,
      set: (value: Record<string, unknown>) => {
        for (const name of names) delete value[name];
        bridge = value;
      },
    });
  }, members);
}

/**
 * Before `open`: the bridge stand-in gets an in-app browser that records its calls (`window.previewCalls`) and reports
 * each navigation as loaded, so the interface offers what needs the desktop's browser; `without` names members to
 * leave out as in `withoutBridgeMembers`.
 */
export async function withRecordedPreview(page: Page, without: ReadonlyArray<string> = []): Promise<void> {
  await page.addInitScript((names: ReadonlyArray<string>) => {
    type Listener = (tabId: string, state: unknown) => void;
    const calls: Array<{ name: string; args: unknown[] }> = [];
    const listeners = new Set<Listener>();
    (window as unknown as { previewCalls: typeof calls }).previewCalls = calls;
    const record =
      (name: string, run?: (...args: any[]) => unknown) =>
      async (...args: unknown[]) => {
        calls.push({ name, args });
        return run?.(...args);
      };
    const state = (tabId: string, url: string) => ({
      tabId,
      webContentsId: 7,
      navStatus: { kind: "Success", url, title: "Page" },
      canGoBack: false,
      canGoForward: false,
      zoomFactor: 1,
      pictureInPicture: false,
      colorScheme: "system",
      controller: "none",
      updatedAt: new Date().toISOString(),
    });
    const preview: Record<string, unknown> = {
      hosted: "shell",
      navigate: record("navigate", (tabId: string, url: string) => {
        setTimeout(() => listeners.forEach((listener) => listener(tabId, state(tabId, url))), 50);
      }),
      getPreviewConfig: record("getPreviewConfig", () => ({ partition: "persist:preview", webPreferences: "" })),
      pickElement: record("pickElement", () => null),
      pictureInPicture: { open: record("pictureInPicture.open"), close: record("pictureInPicture.close") },
      automation: {},
      onStateChange: (listener: Listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      onPointerEvent: () => () => undefined,
      onKey: () => () => undefined,
    };
    for (const name of ["setBounds", "createTab", "closeTab", "refresh", "goBack", "goForward", "hardReload", "zoomIn", "zoomOut", "resetZoom"])
      preview[name] = record(name);
    for (const name of ["setColorScheme", "openDevTools", "clearCookies", "clearCache", "registerWebview", "setAnnotationTheme", "cancelPickElement"])
      preview[name] = record(name);
    let bridge: Record<string, unknown> | undefined;
    Object.defineProperty(window, "desktopBridge", {
      configurable: true,
      get: () => bridge,
      set: (value: Record<string, unknown>) => {
        bridge = { ...value, preview };
        for (const name of names) delete bridge[name];
      },
    });
  }, without);
}

/**
 * Registers the suite's hooks; the returned accessor gives the workspace inside tests (after `beforeAll`). Called
 * after `usePlayground`: an error in the console of the suite's pages fails the check that saw it, unless the check
 * expects it.
 */
export function useRealWorkspace(options: RealWorkspaceOptions = {}): () => RealWorkspace {
  opensNoPlayground();
  failOnConsoleErrors();
  let workspace: RealWorkspace | undefined;
  let site: PreviewServer | undefined;
  let server: RealServer | undefined;
  let owner: FrameReader | undefined;
  let cleanup: Array<() => Promise<void> | void> = [];
  // Projects made by each check, so that a check run a second time starts without the ones its first run made
  // (two "Bulk" projects in the scope menu would fail it for the wrong reason).
  const projectsByCheck = new Map<string, string[]>();
  let currentCheck = "";

  beforeAll(async () => {
    const harness = (await import(e2e("harness"))) as {
      startKavri: (o?: { env?: Record<string, string | undefined>; pinnedTestKey?: boolean }) => Promise<RealServer>;
      cleanupKavri: () => Promise<void>;
      makeStateDir: () => Promise<string>;
      waitFor: <A>(what: string, check: () => Promise<A | undefined>, timeoutMs?: number) => Promise<A>;
    };
    const http = (await import(e2e("http"))) as {
      call: (server: RealServer, method: string, path: string, init?: { token?: string }) => Promise<{ status: number; text: string }>;
      issueTicket: (server: RealServer, token: string) => Promise<string>;
      ticketSocketUrl: (server: RealServer, ticket: string) => string;
    };
    const sockets = (await import(e2e("socket"))) as { openSocket: (url: string) => Promise<FrameReader>; closeAllSockets: () => Promise<void> };
    cleanup.push(() => harness.cleanupKavri(), () => sockets.closeAllSockets());
    if (options.claude) {
      const claude = (await import(e2e("claudeServer"))) as {
        startClaudeServer: (o?: { env?: Record<string, string | undefined> }) => Promise<RealServer>;
        stopMessagesApis: () => void;
      };
      cleanup.push(() => claude.stopMessagesApis());
      server = await claude.startClaudeServer({ env: { ...options.env } });
    } else if (options.codex) {
      const codex = (await import(e2e("agentTurns"))) as {
        startCodexServer: () => Promise<RealServer>;
        stopResponsesApis: () => void;
      };
      cleanup.push(() => codex.stopResponsesApis());
      server = await codex.startCodexServer();
    } else {
      server = await harness.startKavri({ env: { ...options.env }, pinnedTestKey: options.pinnedTestKey === true });
    }
    const live = server;
    owner = await sockets.openSocket(http.ticketSocketUrl(live, await http.issueTicket(live, live.ownerToken)));
    const socket = owner;
    const built = await previewProductBuild(options.appVersion);
    site = built.site;
    const appUrl = built.appUrl;

    const call = async (method: string, payload: unknown) => {
      const answer = JSON.parse(await socket.exchange({ _tag: "Request", id: randomUUID(), tag: method, payload })) as { exit?: { _tag: string; value?: unknown } };
      if (answer.exit?._tag !== "Success") throw new Error(`${method} was refused: ${JSON.stringify(answer)}`);
      return answer.exit.value;
    };
    const dispatch = async (command: Record<string, unknown>) => {
      await call("orchestration.dispatchCommand", command).catch((error: Error) => {
        throw new Error(`${String(command["type"])} was refused: ${error.message}`);
      });
    };
    const threadDetail = async (threadId: string) => {
      const answer = await http.call(live, "GET", `/api/orchestration/threads/${encodeURIComponent(threadId)}`, { token: live.ownerToken });
      if (answer.status !== 200) throw new Error(`thread ${threadId}: ${answer.status} ${answer.text}`);
      return (JSON.parse(answer.text) as { thread: Record<string, unknown> }).thread;
    };
    workspace = {
      server: live,
      appUrl,
      dispatch,
      call,
      gitProject: async (title, files = { "README.md": `# ${title}\n` }) => {
        const made = await makeGitProject(dispatch, title, files);
        projectsByCheck.set(currentCheck, [...(projectsByCheck.get(currentCheck) ?? []), made.projectId]);
        return made;
      },
      thread: async (projectId, title, overrides = {}) => {
        const threadId = `thread-${randomUUID()}`;
        await dispatch({
          type: "thread.create",
          commandId: randomUUID(),
          threadId,
          projectId,
          title,
          modelSelection: options.claude
            ? { instanceId: "claudeAgent", model: "claude-sonnet-4-5" }
            : { instanceId: "codex", model: "gpt-5.2" },
          runtimeMode: "full-access",
          interactionMode: "default",
          branch: null,
          worktreePath: null,
          createdAt: new Date().toISOString(),
          ...overrides,
        });
        return threadId;
      },
      startTurn: async (threadId, text, overrides = {}) => {
        const messageId = randomUUID();
        await dispatch({
          type: "thread.turn.start",
          commandId: randomUUID(),
          threadId,
          message: { messageId, role: "user", text, attachments: [] },
          runtimeMode: "full-access",
          interactionMode: "default",
          createdAt: new Date().toISOString(),
          ...overrides,
        });
        return messageId;
      },
      threadDetail,
      waitForThread: (threadId, what, check, timeoutMs = 120_000) =>
        harness.waitFor(
          what,
          async () => {
            const detail = await threadDetail(threadId);
            return check(detail) ? detail : undefined;
          },
          timeoutMs,
        ),
      open: async (page, route = "/") => {
        await installDesktopBridgeStandIn(page, live);
        await page.goto(`${appUrl}#${route}`, { waitUntil: "commit", timeout: 30_000 });
      },
    };
  }, 300_000);

  beforeEach(async (context) => {
    // a second run of a check has the same task id as its first
    currentCheck = context.task.id; 
    const earlier = projectsByCheck.get(currentCheck);
    if (!earlier || !workspace) return;
    projectsByCheck.delete(currentCheck);
    for (const projectId of earlier) {
      // a project the check removed itself is refused here, which is fine
      await workspace.dispatch({ type: "project.delete", commandId: randomUUID(), projectId, force: true }).catch(() => undefined);
    }
  });

  afterAll(async () => {
    await site?.close();
    await server?.stop();
    for (const step of cleanup.reverse()) await step();
    cleanup = [];
  });

  return () => {
    if (!workspace) throw new Error("the real workspace is made in beforeAll; read it inside a test");
    return workspace;
  };
}
