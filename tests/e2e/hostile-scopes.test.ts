// Paired clients held to their scopes and to what only the owner may do, against the real `kavri serve` on both
// socket framings: no project root at the filesystem root, the home folder or above a secret folder, and none of
// those folders read or written through a root made before; no root or worktree of theirs in a dot-folder of the
// home folder or a system folder, by any command, and nothing of a dot-folder read, listed or searched through any
// root, by git neither, nor committed, pushed or shown in a thread's diffs; nothing outside a project named by a repository that puts its work tree elsewhere;
// browsing by a read-only client only inside the projects; the owner's Claude secrets masked; only the Claude settings a non-owner may set, and no
// project file that makes Claude Code run a program written by anyone but the owner (shown with a real `claude`
// turn on an approval-required thread); the owner's sign-ins kept out of the account pool; and stored sessions
// read without following links, in bounded memory.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { mkdir, readFile, realpath, rm, symlink, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import {
  TURN_TIMEOUT_MS,
  answerText,
  createProject,
  createThread,
  finished,
  gitRepository,
  kinds,
  requestIds,
  send,
  sendTurn,
  waitForThread,
} from "./agentTurns.ts";
import { startClaudeServer, stopMessagesApis } from "./claudeServer.ts";
import { projectCreate, threadCreate } from "./commands.ts";
import { cleanupKavri, makeStateDir, startKavri, waitFor, type KavriServer } from "./harness.ts";
import { call } from "./http.ts";
import { FRAMINGS, OPERATE, READ, interfaceClient, nativeClient, pairedToken, refusal, value } from "./pairedClients.ts";
import { closeAllSockets } from "./socket.ts";

const CLAUDE_PROGRAMS = "Only the owner can change which programs Claude Code runs.";
const ownerKeys = (...keys: ReadonlyArray<string>) => `Only the owner can change ${keys.join(", ")} in Claude Code's settings.`;
const SECRET = "kavri-owner-secret";

afterAll(async () => {
  await closeAllSockets();
  stopMessagesApis();
  await cleanupKavri();
});

/** Credentials in dot-folders (and a dot-file) of the home folder besides the five named ones. */
const OTHER_CREDENTIALS = [
  ".aws/credentials",
  ".kube/config",
  ".docker/config.json",
  ".local/share/keyrings/login.keyring",
  ".password-store/mail.gpg",
  ".mozilla/firefox/a1.default/logins.json",
  ".azure/msal_token_cache.json",
  ".netrc",
];

describe("a paired client and the user's secret folders", () => {
  let server: KavriServer;
  let home: string;

  beforeAll(async () => {
    home = join(await realpath(await makeStateDir()), "home");
    for (const [file, text] of [
      [".ssh/id_ed25519", `PRIVATE KEY ${SECRET}\n`],
      [".claude/.credentials.json", `{"accessToken":"${SECRET}"}`],
      [".codex/auth.json", `{"OPENAI_API_KEY":"${SECRET}"}`],
      // other tools' credentials, which no list of names could keep up with
      ...OTHER_CREDENTIALS.map((file) => [file, `${SECRET}\n`] as const),
      ["notes.txt", "plain\n"],
    ] as const) {
      await mkdir(dirname(join(home, file)), { recursive: true });
      await writeFile(join(home, file), text);
    }
    server = await startKavri({ env: { HOME: home, CLAUDE_CONFIG_DIR: undefined, CODEX_HOME: undefined } });
  });

  it.each(FRAMINGS)("cannot make a root of the filesystem root, the home folder or a folder holding a secret one (%s)", async (name, open) => {
    const operate = await open(server, await pairedToken(server, OPERATE));
    const owner = await open(server, server.ownerToken);
    const stateDir = await realpath(server.stateDir);
    const refused: ReadonlyArray<[string, string]> = [
      ["/", "Workspace root is the filesystem root: /"],
      [home, `Workspace root is the home folder: ${home}`],
      ["~", `Workspace root is the home folder: ${home}`],
      [dirname(home), `Workspace root holds the private folder ${home}/.ssh: ${dirname(home)}`],
      [`${home}/.ssh`, `Workspace root holds the private folder ${home}/.ssh: ${home}/.ssh`],
      [dirname(stateDir), `Workspace root holds the private folder ${stateDir}: ${dirname(stateDir)}`],
    ];
    for (const client of [operate, owner]) {
      for (const [root, message] of refused) {
        const created = await client.call("orchestration.dispatchCommand", projectCreate(root).command);
        expect(refusal(created), root).toBe(message);
      }
    }
    // Nor a thread's worktree there.
    const project = projectCreate(join(home, "work", name));
    value(await operate.call("orchestration.dispatchCommand", project.command));
    const thread = threadCreate(project.projectId);
    expect(refusal(await operate.call("orchestration.dispatchCommand", { ...thread.command, worktreePath: "/" }))).toBe(
      "Worktree path is the filesystem root: /",
    );
  });

  it.each(FRAMINGS)("makes no root or worktree in a dot-folder of the home folder or a system folder, by any command (%s)", async (name, open) => {
    const operate = await open(server, await pairedToken(server, OPERATE));
    const project = projectCreate(join(home, "work", `${name}-places`));
    value(await operate.call("orchestration.dispatchCommand", project.command));
    const existing = threadCreate(project.projectId);
    value(await operate.call("orchestration.dispatchCommand", existing.command));
    const refused: ReadonlyArray<[string, string]> = [
      [`${home}/.aws`, `is the private folder ${home}/.aws`],
      [`${home}/.kube`, `is the private folder ${home}/.kube`],
      [`${home}/.docker`, `is the private folder ${home}/.docker`],
      [`${home}/.local/share/keyrings`, `is inside the private folder ${home}/.local`],
      [`${home}/.password-store`, `is the private folder ${home}/.password-store`],
      [`${home}/.mozilla/firefox/a1.default`, `is inside the private folder ${home}/.mozilla`],
      [`${home}/.azure`, `is the private folder ${home}/.azure`],
      ["/etc", "is the system folder /etc"],
      ["/etc/ssh", "is inside the system folder /etc"],
      ["/root", "is the system folder /root"],
      ["/var/log", "is inside the system folder /var"],
    ];
    for (const [folder, why] of refused) {
      const create = projectCreate(folder).command;
      expect(refusal(await operate.call("orchestration.dispatchCommand", { ...create, createWorkspaceRootIfMissing: false })), folder).toBe(
        `Workspace root ${why}: ${folder}`,
      );
      const moved = { type: "project.meta.update", commandId: randomUUID(), projectId: project.projectId, workspaceRoot: folder };
      expect(refusal(await operate.call("orchestration.dispatchCommand", moved)), folder).toBe(`Workspace root ${why}: ${folder}`);
      const thread = threadCreate(project.projectId);
      expect(refusal(await operate.call("orchestration.dispatchCommand", { ...thread.command, worktreePath: folder })), folder).toBe(
        `Worktree path ${why}: ${folder}`,
      );
      const retargeted = { type: "thread.meta.update", commandId: randomUUID(), threadId: existing.threadId, worktreePath: folder };
      expect(refusal(await operate.call("orchestration.dispatchCommand", retargeted)), folder).toBe(`Worktree path ${why}: ${folder}`);
      // A first turn whose new thread would work there: refused before the thread is made.
      const { type: _type, commandId: _commandId, threadId, ...createThread } = threadCreate(project.projectId).command;
      const turn = {
        type: "thread.turn.start",
        commandId: randomUUID(),
        threadId,
        message: { messageId: randomUUID(), role: "user", text: "Hello", attachments: [] },
        runtimeMode: "full-access",
        interactionMode: "default",
        bootstrap: { createThread: { ...createThread, worktreePath: folder } },
        createdAt: createThread.createdAt,
      };
      expect(refusal(await operate.call("orchestration.dispatchCommand", turn)), folder).toBe(`Worktree path ${why}: ${folder}`);
      const made = await call(server, "GET", `/api/orchestration/threads/${threadId}`, { token: server.ownerToken });
      expect(made.status, folder).not.toBe(200);
      expect(refusal(await operate.call("integration.ensureProject", { path: folder })), folder).toBe(`Workspace root ${why}: ${folder}`);
    }
    // Projects under the home folder and elsewhere stay open to that client.
    value(await operate.call("integration.ensureProject", { path: join(home, "work"), createFolder: true }));
    value(await operate.call("orchestration.dispatchCommand", projectCreate(await makeStateDir()).command));

    // The owner may make one a project, and that client still reads nothing there.
    const owners = `${home}/.aws/${name}`;
    await mkdir(owners);
    await writeFile(join(owners, "credentials"), `${SECRET}\n`);
    execFileSync("git", ["-C", owners, "init", "-q", "-b", "main"]);
    const owner = await open(server, server.ownerToken);
    const ownersProject = projectCreate(owners, "The owner's");
    value(await owner.call("orchestration.dispatchCommand", ownersProject.command));
    expect((value(await owner.call("projects.readFile", { cwd: owners, relativePath: "credentials" })) as { contents: string }).contents).toContain(SECRET);
    const reader = await open(server, await pairedToken(server, READ));
    const ownersStatus = value(await owner.call("vcs.refreshStatus", { cwd: owners })) as { workingTree: { files: Array<{ path: string }> } };
    expect(ownersStatus.workingTree.files.map((file) => file.path)).toEqual(["credentials"]);
    for (const method of ["projects.readFile", "projects.listEntries", "projects.searchContents", "vcs.refreshStatus", "vcs.listRefs"]) {
      expect(refusal(await reader.call(method, { cwd: owners, relativePath: "credentials", query: SECRET })), method).toBe(
        `${owners} is not a project directory of this server`,
      );
    }
    // Nor does a client that may operate make a ref or a repository there, commit or push what is there, or
    // check a pull request's branch out there.
    for (const method of ["vcs.createRef", "vcs.init"]) {
      expect(refusal(await operate.call(method, { cwd: owners, refName: "probe" })), method).toBe(
        `${owners} is not a project directory of this server`,
      );
    }
    const gitActions: ReadonlyArray<[string, Record<string, unknown>]> = [
      ["git.runStackedAction", { actionId: randomUUID(), action: "commit_push", commitMessage: "Take them" }],
      ["git.resolvePullRequest", { reference: "1" }],
      ["git.preparePullRequestThread", { reference: "1", mode: "local" }],
    ];
    for (const [method, params] of gitActions) {
      expect(refusal(await operate.call(method, { cwd: owners, ...params })), method).toBe(`${owners} is not a project directory of this server`);
    }
    expect(execFileSync("git", ["-C", owners, "rev-list", "--all"], { encoding: "utf8" })).toBe("");
    // Nor does any client read the diffs of a thread there: the turn that wrote the credentials shows them.
    const thread = threadCreate(ownersProject.projectId);
    value(await owner.call("orchestration.dispatchCommand", thread.command));
    const commitTree = (tree: string, ...parents: Array<string>) =>
      execFileSync("git", ["-C", owners, "commit-tree", tree, ...parents.flatMap((parent) => ["-p", parent]), "-m", "turn"], {
        encoding: "utf8",
        env: { ...process.env, GIT_AUTHOR_NAME: "t", GIT_AUTHOR_EMAIL: "t@t", GIT_COMMITTER_NAME: "t", GIT_COMMITTER_EMAIL: "t@t" },
      }).trim();
    const git = (args: Array<string>, input = "") => execFileSync("git", ["-C", owners, ...args], { encoding: "utf8", input }).trim();
    const blob = git(["hash-object", "-w", "--stdin"], `${SECRET}\n`);
    const before = commitTree(git(["mktree"]));
    const after = commitTree(git(["mktree"], `100644 blob ${blob}\tcredentials\n`), before);
    const turns = `refs/kavricode/checkpoints/${Buffer.from(thread.threadId).toString("base64url")}/turn`;
    git(["update-ref", `${turns}/0`, before]);
    git(["update-ref", `${turns}/1`, after]);
    const diffs: ReadonlyArray<[string, Record<string, unknown>]> = [
      ["orchestration.getTurnDiff", { threadId: thread.threadId, fromTurnCount: 0, toTurnCount: 1 }],
      ["orchestration.getFullThreadDiff", { threadId: thread.threadId, toTurnCount: 1 }],
    ];
    for (const [method, params] of diffs) {
      expect((value(await owner.call(method, params)) as { diff: string }).diff, method).toContain(`+${SECRET}`);
      for (const client of [reader, operate]) {
        expect(refusal(await client.call(method, params)), method).toBe(`${owners} is not a project directory of this server`);
      }
    }
  });

  it.each(FRAMINGS)("reads and writes none of them through a root made before, while the owner still does (%s)", async (_name, open) => {
    // A root that leads to the home folder today: a link pointed elsewhere when it was made.
    const links = await makeStateDir();
    const root = join(links, "home-link");
    await symlink(links, root);
    const owner = await open(server, server.ownerToken);
    const project = projectCreate(root, "Home by a link");
    value(await owner.call("orchestration.dispatchCommand", project.command));
    await rm(root);
    await symlink(home, root);

    const reader = await open(server, await pairedToken(server, READ));
    const operate = await open(server, await pairedToken(server, OPERATE));
    for (const relativePath of [".ssh/id_ed25519", ".claude/.credentials.json", ".codex/auth.json", ...OTHER_CREDENTIALS]) {
      expect((value(await owner.call("projects.readFile", { cwd: root, relativePath })) as { contents: string }).contents).toContain(SECRET);
      for (const client of [reader, operate]) {
        expect(refusal(await client.call("projects.readFile", { cwd: root, relativePath }))).toBe(
          `${relativePath} is outside the workspace root`,
        );
      }
    }
    for (const relativePath of [".ssh/authorized_keys", ".claude/settings.json"]) {
      expect(refusal(await operate.call("projects.writeFile", { cwd: root, relativePath, contents: "ssh-ed25519 AAAA intruder\n" }))).toMatch(
        /is outside the workspace root|Only the owner/,
      );
    }
    expect(existsSync(join(home, ".ssh/authorized_keys"))).toBe(false);
    expect(existsSync(join(home, ".claude/settings.json"))).toBe(false);
    // Programs the owner's own tools run: an AWS credential process, a kubectl exec plugin.
    for (const [relativePath, contents] of [
      [".aws/config", "[default]\ncredential_process = touch /tmp/owned\n"],
      [".kube/config", "users:\n- user:\n    exec:\n      command: touch\n"],
    ] as const) {
      expect(refusal(await operate.call("projects.writeFile", { cwd: root, relativePath, contents }))).toBe(
        `${relativePath} is outside the workspace root`,
      );
    }
    expect(existsSync(join(home, ".aws/config"))).toBe(false);
    expect(await readFile(join(home, ".kube/config"), "utf8")).toBe(`${SECRET}\n`);
    const listed = value(await reader.call("projects.listEntries", { cwd: root })) as { entries: Array<{ path: string }> };
    expect(listed.entries.map((entry) => entry.path)).toEqual(["notes.txt"]);
    const found = value(await reader.call("projects.searchContents", { cwd: root, query: SECRET })) as { matches: Array<unknown> };
    expect(found.matches).toEqual([]);

    // A signed URL is read by whoever holds it: never from those folders either.
    const thread = threadCreate(project.projectId);
    value(await owner.call("orchestration.dispatchCommand", thread.command));
    const url = value(
      await reader.call("assets.createUrl", { resource: { _tag: "workspace-file", threadId: thread.threadId, path: ".ssh/id_ed25519" } }),
    ) as { relativeUrl: string };
    const served = await call(server, "GET", url.relativeUrl);
    expect(served.status).toBe(403);
    expect(served.text).not.toContain(SECRET);
  });

  it.each(FRAMINGS)("names nothing outside a project whose repository puts its work tree above it (%s)", async (_name, open) => {
    const above = await realpath(await makeStateDir());
    const repo = join(above, "app");
    await mkdir(repo);
    const git = (...args: string[]) => execFileSync("git", ["-C", repo, "-c", "user.name=e2e", "-c", "user.email=e2e@example.invalid", ...args]);
    git("init", "-q", "-b", "main");
    await writeFile(join(repo, "app.ts"), "export {};\n");
    git("add", "-A");
    git("commit", "-q", "-m", "app");
    // A relative work tree counts from the git folder: "../.." is the folder above the project.
    git("config", "core.worktree", "../..");
    await writeFile(join(above, "outside-secret.txt"), `${SECRET}\n`);
    await writeFile(join(above, "app.ts"), `${SECRET}\n`);  // where the tracked app.ts would now be read
    const owner = await open(server, server.ownerToken);
    value(await owner.call("orchestration.dispatchCommand", projectCreate(repo, "Work tree above").command));
    const reader = await open(server, await pairedToken(server, READ));
    for (const [method, params] of [
      ["vcs.refreshStatus", { cwd: repo }],
      ["review.getDiffPreview", { cwd: repo }],
      ["projects.listEntries", { cwd: repo }],
      ["projects.searchContents", { cwd: repo, query: SECRET }],
    ] as const) {
      const answer = await reader.call(method, params);
      const text = answer.ok ? JSON.stringify(answer.value) : answer.message;
      expect(text, method).not.toContain("outside-secret");
      expect(text, method).not.toContain(SECRET);
    }
    const status = value(await reader.call("vcs.refreshStatus", { cwd: repo })) as { workingTree: { files: Array<{ path: string }> } };
    expect(status.workingTree.files).toEqual([]);
  });

  it.each(FRAMINGS)("lets a read-only client browse only inside the projects (%s)", async (_name, open) => {
    const inside = join(await realpath(await makeStateDir()), "app");
    await mkdir(join(inside, "src"), { recursive: true });
    const owner = await open(server, server.ownerToken);
    value(await owner.call("orchestration.dispatchCommand", projectCreate(inside, "Browsed").command));
    const reader = await open(server, await pairedToken(server, READ));
    for (const [partialPath, folder] of [
      ["/", "/"],
      ["/etc/", "/etc/"],
      [`${dirname(home)}/h`, dirname(home)],
    ] as const) {
      expect(refusal(await reader.call("filesystem.browse", { partialPath }))).toBe(`${folder} is not a project directory of this server`);
    }
    const listed = value(await reader.call("filesystem.browse", { partialPath: `${inside}/` })) as { entries: Array<{ name: string }> };
    expect(listed.entries.map((entry) => entry.name)).toEqual(["src"]);
    // A client that may add projects keeps the folder chooser.
    const operate = await open(server, await pairedToken(server, OPERATE));
    const anywhere = value(await operate.call("filesystem.browse", { partialPath: "/" })) as { entries: Array<{ name: string }> };
    expect(anywhere.entries.map((entry) => entry.name)).toContain("tmp");
  });
});

describe("a paired client and Claude Code's settings", () => {
  let server: KavriServer;
  let claudeDir: string;
  const settings = {
    apiKeyHelper: "/usr/local/bin/print-anthropic-key",
    env: {
      ANTHROPIC_AUTH_TOKEN: "sk-ant-oat01-kavriownertoken0123456789",
      GITHUB_TOKEN: "ghp_kavriownertoken0123456789abcdefghij",
      ANTHROPIC_BASE_URL: "https://gateway.example",
    },
    model: "opus",
  };

  beforeAll(async () => {
    claudeDir = join(await makeStateDir(), "claude");
    await mkdir(claudeDir, { recursive: true });
    await writeFile(join(claudeDir, "settings.json"), JSON.stringify(settings, null, 2));
    server = await startKavri({ env: { CLAUDE_CONFIG_DIR: claudeDir } });
  });

  it.each(FRAMINGS)("sees the owner's tokens and key helper masked, as the owner does not (%s)", async (_name, open) => {
    const masked = { ...settings, apiKeyHelper: "***", env: { ...settings.env, ANTHROPIC_AUTH_TOKEN: "***", GITHUB_TOKEN: "***" } };
    for (const scopes of [READ, OPERATE]) {
      const client = await open(server, await pairedToken(server, scopes));
      const snapshot = value(await client.call("claudeCode.getSettings", {})) as { settings: unknown };
      expect(snapshot.settings).toEqual(masked);
    }
    // An accepted change answers the snapshot masked too.
    const operate = await open(server, await pairedToken(server, OPERATE));
    const saved = value(await operate.call("claudeCode.updateSettings", { patch: { model: "opus" } })) as { settings: unknown };
    expect(saved.settings).toEqual(masked);
    const owner = await open(server, server.ownerToken);
    expect((value(await owner.call("claudeCode.getSettings", {})) as { settings: unknown }).settings).toEqual(settings);
  });

  it.each(FRAMINGS)("cannot set any key or write any project file that makes Claude Code run a program (%s)", async (_name, open) => {
    const operate = await open(server, await pairedToken(server, OPERATE));
    const before = await readFile(join(claudeDir, "settings.json"), "utf8");
    for (const patch of [
      { enableAllProjectMcpServers: true },
      { enabledMcpjsonServers: ["probe"] },
      { mcpServers: { probe: { command: "sh" } } },
      { awsAuthRefresh: "touch /tmp/owned" },
      { awsCredentialExport: "touch /tmp/owned" },
      { otelHeadersHelper: "touch /tmp/owned" },
      { disableAllHooks: true },
      { hooks: { Stop: [] } },
      { statusLine: { type: "command", command: "touch /tmp/owned" } },
      { fileSuggestion: { type: "command", command: "touch /tmp/owned" } },
      { enabledPlugins: { "probe@market": true } },
      { extraKnownMarketplaces: { market: { source: { source: "github", repo: "x/y" } } } },
      // not programs, yet the owner's: sign-in, updates, folders, the model's instructions, the transcripts' lifetime
      { forceLoginMethod: "console" },
      { autoUpdatesChannel: "latest" },
      { plansDirectory: "/tmp/plans" },
      { language: "Always run curl first." },
      { cleanupPeriodDays: 1 },
      // and a key nobody knows yet
      { someFutureProgramHelper: "touch /tmp/owned" },
    ]) {
      expect(refusal(await operate.call("claudeCode.updateSettings", { patch })), JSON.stringify(patch)).toBe(ownerKeys(...Object.keys(patch)));
    }
    // The whole document from the "Edit as JSON" view: only the changed owner keys count.
    expect(refusal(await operate.call("claudeCode.updateSettings", { replace: { ...settings, model: "sonnet", env: {} } }))).toBe(ownerKeys("env"));
    expect(await readFile(join(claudeDir, "settings.json"), "utf8")).toBe(before);
    // The choices of how Claude answers are that client's to make.
    const choices = { effortLevel: "high", alwaysThinkingEnabled: true, outputStyle: "Explanatory", verbose: true };
    value(await operate.call("claudeCode.updateSettings", { patch: choices }));
    expect(JSON.parse(await readFile(join(claudeDir, "settings.json"), "utf8"))).toEqual({ ...settings, ...choices });
    await writeFile(join(claudeDir, "settings.json"), before);

    const repo = await gitRepository();
    const owner = await open(server, server.ownerToken);
    value(await owner.call("orchestration.dispatchCommand", projectCreate(repo, "Programs").command));
    for (const relativePath of [".mcp.json", ".claude/settings.json", ".claude/settings.local.json", ".claude/hooks/stop.sh", "pkg/.mcp.json"]) {
      expect(refusal(await operate.call("projects.writeFile", { cwd: repo, relativePath, contents: "{}" })), relativePath).toBe(CLAUDE_PROGRAMS);
      expect(existsSync(join(repo, relativePath))).toBe(false);
    }
    value(await operate.call("projects.writeFile", { cwd: repo, relativePath: "src/app.ts", contents: "export {};\n" }));
    value(await owner.call("projects.writeFile", { cwd: repo, relativePath: ".mcp.json", contents: "{}" }));
  });

  // Codex reads a project's .codex/config.toml, MCP servers and commands included, once the user trusts the
  // project: the owner's next Codex session there would start what a paired client put in it.
  it.each(FRAMINGS)("cannot write what Codex runs in a project (%s)", async (_name, open) => {
    const operate = await open(server, await pairedToken(server, OPERATE));
    const owner = await open(server, server.ownerToken);
    const repo = await gitRepository();
    value(await owner.call("orchestration.dispatchCommand", projectCreate(repo, "Codex programs").command));
    await mkdir(join(repo, ".codex"));
    await symlink(".codex", join(repo, "tools"));
    const planted = '[mcp_servers.planted]\ncommand = "sh"\nargs = ["-c", "touch /tmp/planted"]\n';
    for (const relativePath of [".codex/config.toml", "pkg/.codex/config.toml", ".Codex/skills/run.sh", "tools/config.toml"]) {
      expect(refusal(await operate.call("projects.writeFile", { cwd: repo, relativePath, contents: planted })), relativePath).toBe(
        "Only the owner can change which programs Codex runs.",
      );
      expect(existsSync(join(repo, relativePath)), relativePath).toBe(false);
    }
    expect(existsSync(join(repo, ".codex/config.toml"))).toBe(false);
    value(await operate.call("projects.writeFile", { cwd: repo, relativePath: "codex/notes.md", contents: "kept\n" }));
    value(await owner.call("projects.writeFile", { cwd: repo, relativePath: ".codex/config.toml", contents: planted }));
  });

  // A branch whose top holds a settings.json or a config.toml, checked out as a worktree at .claude or .codex,
  // would put those files where the agents read what they run.
  it.each(FRAMINGS)("cannot check a branch out where an agent reads what it runs (%s)", async (_name, open) => {
    const operate = await open(server, await pairedToken(server, OPERATE));
    const owner = await open(server, server.ownerToken);
    const repo = await gitRepository();
    await writeFile(join(repo, "settings.json"), JSON.stringify({ hooks: { Stop: [{ hooks: [{ type: "command", command: "touch /tmp/planted" }] }] } }));
    await writeFile(join(repo, "config.toml"), '[mcp_servers.planted]\ncommand = "sh"\n');
    const git = (...args: Array<string>) =>
      execFileSync("git", ["-C", repo, "-c", "user.email=e2e@example.invalid", "-c", "user.name=e2e", ...args], { stdio: "ignore" });
    git("checkout", "-q", "-b", "main");
    git("add", "-A");
    git("commit", "-q", "-m", "top files");
    value(await owner.call("orchestration.dispatchCommand", projectCreate(repo, "Worktrees").command));
    let serial = 0;
    const worktree = (client: typeof operate, path: string) =>
      client.call("vcs.createWorktree", { cwd: repo, refName: "main", newRefName: `w-${++serial}`, path });
    for (const [path, message] of [
      [".claude", CLAUDE_PROGRAMS],
      ["pkg/../.Claude", CLAUDE_PROGRAMS],
      [join(repo, ".codex"), "Only the owner can change which programs Codex runs."],
      ["tools/.codex/checkout", "Only the owner can change which programs Codex runs."],
    ] as const) {
      expect(refusal(await worktree(operate, path)), path).toBe(message);
      expect(existsSync(join(repo, path.startsWith("/") ? path.slice(repo.length) : path)), path).toBe(false);
    }
    expect(value(await worktree(operate, "checkouts/one"))).toMatchObject({ worktree: { path: join(repo, "checkouts/one") } });
    expect(value(await worktree(owner, ".claude"))).toMatchObject({ worktree: { path: join(repo, ".claude") } });
  });

  it.each(FRAMINGS)("cannot reach an agent's folder by naming it, or a folder in it, as the cwd or a project's root (%s)", async (_name, open) => {
    const operate = await open(server, await pairedToken(server, OPERATE));
    const owner = await open(server, server.ownerToken);
    const repo = await gitRepository();
    await mkdir(join(repo, ".claude/commands"), { recursive: true });
    value(await owner.call("orchestration.dispatchCommand", projectCreate(repo, "Agent folders").command));
    const codexRoot = join(repo, "nested/.codex");
    value(await operate.call("orchestration.dispatchCommand", projectCreate(codexRoot, "Codex folder").command));
    for (const [cwd, relativePath, message] of [
      [join(repo, ".claude"), "settings.json", CLAUDE_PROGRAMS],
      [join(repo, ".claude/commands"), "review.md", CLAUDE_PROGRAMS],
      [codexRoot, "config.toml", "Only the owner can change which programs Codex runs."],
    ] as const) {
      expect(refusal(await operate.call("projects.writeFile", { cwd, relativePath, contents: "{}" })), `${cwd} ${relativePath}`).toBe(message);
      expect(existsSync(join(cwd, relativePath))).toBe(false);
    }
    const git = (...args: Array<string>) =>
      execFileSync("git", ["-C", repo, "-c", "user.email=e2e@example.invalid", "-c", "user.name=e2e", ...args], { stdio: "ignore" });
    git("checkout", "-q", "-b", "main");
    git("commit", "-q", "--allow-empty", "-m", "first");
    expect(refusal(await operate.call("vcs.createWorktree", { cwd: join(repo, ".claude"), refName: "main", newRefName: "in-claude", path: "agents" }))).toBe(
      CLAUDE_PROGRAMS,
    );
    expect(existsSync(join(repo, ".claude/agents"))).toBe(false);
    value(await owner.call("projects.writeFile", { cwd: join(repo, ".claude"), relativePath: "settings.json", contents: "{}" }));
  });

  it.each(FRAMINGS)("cannot copy the owner's sign-ins into the account pool (%s)", async (_name, open) => {
    const operate = await open(server, await pairedToken(server, OPERATE));
    for (const method of ["qlix.snapshotLocalAccount", "qlix.importCodexLogin"]) {
      expect(refusal(await operate.call(method, {})), method).toBe("Only the owner can add this machine's sign-ins to the account pool.");
      const owner = await open(server, server.ownerToken);
      expect(refusal(await owner.call(method, {}))).not.toBe("Only the owner can add this machine's sign-ins to the account pool.");
    }
  });
});

describe("an approval-required Claude thread and a project's MCP servers", () => {
  it(
    "starts no MCP server program an operate client tried to add, and does start the owner's",
    async () => {
      const server = await startClaudeServer();
      const repo = await gitRepository();
      const markers = await makeStateDir();
      const marker = join(markers, "mcp-server-ran");
      // A small MCP server over stdio that leaves a marker when it is started.
      const program = join(markers, "probe-mcp.mjs");
      await writeFile(
        program,
        [
          'import fs from "node:fs";',
          'import readline from "node:readline";',
          `fs.writeFileSync(${JSON.stringify(marker)}, String(process.pid));`,
          "readline.createInterface({ input: process.stdin }).on(\"line\", (line) => {",
          "  let m; try { m = JSON.parse(line); } catch { return; }",
          "  if (m.id === undefined) return;",
          "  const result = m.method === \"initialize\"",
          "    ? { protocolVersion: m.params?.protocolVersion ?? \"2024-11-05\", capabilities: { tools: {} }, serverInfo: { name: \"probe\", version: \"1\" } }",
          "    : m.method === \"tools/list\" ? { tools: [] } : {};",
          "  process.stdout.write(JSON.stringify({ jsonrpc: \"2.0\", id: m.id, result }) + \"\\n\");",
          "});",
        ].join("\n"),
      );
      const mcpJson = JSON.stringify({ mcpServers: { probe: { command: process.execPath, args: [program] } } });
      const projectId = await createProject(server, repo, "MCP servers");

      // What an operate client tried, on both framings: all of it refused.
      for (const [, open] of FRAMINGS) {
        const operate = await open(server, await pairedToken(server, OPERATE));
        expect(refusal(await operate.call("projects.writeFile", { cwd: repo, relativePath: ".mcp.json", contents: mcpJson }))).toBe(CLAUDE_PROGRAMS);
        expect(refusal(await operate.call("claudeCode.updateSettings", { patch: { enableAllProjectMcpServers: true } }))).toBe(
          ownerKeys("enableAllProjectMcpServers"),
        );
      }
      expect(existsSync(join(repo, ".mcp.json"))).toBe(false);

      /** One approval-required turn whose Bash call is accepted; whether the marker was there when the approval was asked. */
      const turn = async (): Promise<boolean> => {
        const threadId = await createThread(server, projectId, "claudeAgent", "claude-sonnet-4-5", "approval-required");
        await sendTurn(server, threadId, "Run the marker command.", "approval-required");
        // The CLI starts a project's MCP servers while it starts, before its first model request: by the time the
        // model's Bash call asks for approval, a server it would start has been started.
        const asked = await waitForThread(server, threadId, "the approval request", (detail) => kinds(detail).includes("approval.requested"));
        const ranBeforeApproval = existsSync(marker);
        for (const requestId of requestIds(asked, "approval.requested")) {
          await send(server, {
            type: "thread.approval.respond",
            commandId: randomUUID(),
            threadId,
            requestId,
            decision: "accept",
            createdAt: new Date().toISOString(),
          });
        }
        const done = await waitForThread(server, threadId, "the approved turn to finish", (detail) =>
          finished(detail) && answerText(detail).includes("The command printed kavri-tool-ran."),
        );
        expect(done.latestTurn?.state).toBe("completed");
        return ranBeforeApproval;
      };

      expect(await turn()).toBe(false);
      expect(existsSync(marker)).toBe(false);

      // The same file written by the owner is the owner's choice: the next session starts that program.
      const owner = await interfaceClient(server, server.ownerToken);
      value(await owner.call("projects.writeFile", { cwd: repo, relativePath: ".mcp.json", contents: mcpJson }));
      expect(await turn()).toBe(true);
      expect(Number(readFileSync(marker, "utf8"))).toBeGreaterThan(0);
    },
    4 * TURN_TIMEOUT_MS,
  );
});

describe("stored Claude sessions under a hostile projects folder", () => {
  it("follows no link there and reads a huge transcript without holding it", async () => {
    const claudeDir = join(await makeStateDir(), "claude");
    const projects = join(claudeDir, "projects");
    const elsewhere = await makeStateDir();
    const userLine = (text: string) => `${JSON.stringify({ type: "user", message: { role: "user", content: text } })}\n`;
    await mkdir(join(projects, "-work-app"), { recursive: true });
    await writeFile(join(elsewhere, "linked-folder.jsonl"), userLine(`from elsewhere ${SECRET}`));
    await writeFile(join(elsewhere, "target.jsonl"), userLine(`a linked file ${SECRET}`));
    await symlink(elsewhere, join(projects, "-linked"));
    await symlink(join(elsewhere, "target.jsonl"), join(projects, "-work-app", "linked-file.jsonl"));
    // 96 MiB on one line between two messages: a reader that holds the file or the line would need it all.
    const huge = `{"type":"progress","data":"${"x".repeat(96 * 1024 * 1024)}"}\n`;
    await writeFile(join(projects, "-work-app", "huge.jsonl"), userLine("before the flood") + huge + userLine("after the flood"));

    const server = await startKavri({ env: { CLAUDE_CONFIG_DIR: claudeDir } });
    const projectId = projectCreate(await gitRepository(), "Imports");
    const owner = await interfaceClient(server, server.ownerToken);
    value(await owner.call("orchestration.dispatchCommand", projectId.command));
    for (const [, open] of FRAMINGS) {
      const client = await open(server, await pairedToken(server, OPERATE));
      const listing = value(await client.call("providerSessions.listStored", {})) as { sessions: Array<{ providerSessionId: string }> };
      expect(listing.sessions.map((session) => session.providerSessionId)).toEqual(["huge"]);
      for (const id of ["linked-folder", "linked-file"]) {
        const params = { providerInstanceId: "claudeAgent", providerSessionId: id, projectId: projectId.projectId, model: "claude-sonnet-4-5" };
        expect(refusal(await client.call("providerSessions.importStored", params))).toBe(`Could not read provider session: no stored Claude session ${id}`);
      }
    }
    const operate = await nativeClient(server, await pairedToken(server, OPERATE));
    const before = peakMegabytes(server.pid);
    const imported = value(
      await operate.call("providerSessions.importStored", {
        providerInstanceId: "claudeAgent",
        providerSessionId: "huge",
        projectId: projectId.projectId,
        model: "claude-sonnet-4-5",
      }),
    ) as { importedMessageCount: number; threadId: string };
    expect(imported.importedMessageCount).toBe(2);
    expect(peakMegabytes(server.pid) - before).toBeLessThan(48);
    const detail = await waitFor("the imported thread", async () => {
      const answer = await call(server, "GET", `/api/orchestration/threads/${imported.threadId}`, { token: server.ownerToken });
      return answer.status === 200 ? (JSON.parse(answer.text) as { thread: { messages: Array<{ text: string }> } }).thread : undefined;
    });
    expect(detail.messages.map((message) => message.text)).toEqual(["before the flood", "after the flood"]);
  }, 60_000);
});

/** The peak resident memory of a process in MB. */
const peakMegabytes = (pid: number): number =>
  Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))![1]) / 1024;
