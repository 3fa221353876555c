import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, it } from "vitest";
import { cleanupKavri, startKavri, type KavriServer } from "./harness.ts";
import { closeAllSockets } from "./socket.ts";
import { nativeClient } from "./pairedClients.ts";
import { projectCreate, threadCreate } from "./commands.ts";

let server: KavriServer;
beforeAll(async () => { server = await startKavri(); });
afterAll(async () => { await closeAllSockets(); await cleanupKavri(); });
const log = (...a: unknown[]) => console.log("PROBE", ...a.map((x) => typeof x === "string" ? x : JSON.stringify(x)).map((s) => s.slice(0, 300)));
const timed = <T,>(p: Promise<T>, ms: number) => Promise.race([p, new Promise<string>((r) => setTimeout(() => r("TIMEOUT"), ms))]);

it("fuzz", async () => {
  const repo = mkdtempSync(join(tmpdir(), "h11-repo-"));
  const git = (...a: string[]) => execFileSync("git", ["-C", repo, "-c", "user.email=a@b", "-c", "user.name=a", ...a]);
  git("init", "-q", "-b", "main"); writeFileSync(join(repo, "a.txt"), "a\n"); git("add", "-A"); git("commit", "-qm", "a");
  const owner = await nativeClient(server, server.ownerToken);
  const p = projectCreate(repo); await owner.call("orchestration.dispatchCommand", p.command);
  const t = threadCreate(p.projectId); await owner.call("orchestration.dispatchCommand", t.command);
  const methods = ["integration.models","integration.listProjects","integration.ensureProject","integration.deleteProject","integration.listThreads","integration.createThread","integration.getThread","integration.threadHistory","integration.sendMessage","integration.interrupt","integration.respondApproval","integration.answerQuestion","integration.settleThread","integration.unsettleThread","integration.closeThread","integration.updateSettings",
    "preview.open","preview.list","preview.close","preview.resize","preview.refresh","preview.navigate","preview.reportStatus","previewAutomation.respond","previewAutomation.focusHost",
    "server.upsertKeybinding","server.removeKeybinding","server.updateSettings","claudeCode.updateSettings","claudeCode.getModelCatalog","providerSessions.importStored","orchestration.getTurnDiff","orchestration.searchThreads","orchestration.getAgentTranscript","orchestration.listMcpServers","vcs.listRefs","vcs.createRef","vcs.switchRef","vcs.createWorktree","vcs.removeWorktree","projects.searchEntries","projects.searchContents","projects.listEntries","projects.readFile","review.getDiffPreview","review.getDiffFileContents","filesystem.browse","assets.createUrl","git.runStackedAction","git.resolvePullRequest","git.preparePullRequestThread","terminal.open","terminal.resize","server.getResourceTelemetryHistory","qlix.getThreadAccounts","qlix.getHistory","qlix.setPresencePrefs","qlix.renameAccount"];
  const weird = [null, 1, "x", true, 1e308, -1, [], {}, { "": 1 }, [[[[]]]], "\u0000", "x".repeat(100000), { a: null }];
  const keys = ["threadId","projectId","cwd","path","text","clientMessageId","model","effort","title","cursor","limit","after","afterItems","tabId","url","viewport","navStatus","clientId","connectionId","requestId","environmentId","key","command","when","patch","replace","refName","newRefName","baseRefName","query","relativePath","partialPath","resource","oldPath","newPath","baseRef","headRef","terminalId","cols","rows","env","windowMs","bucketMs","fromTurnCount","toTurnCount","taskId","providerInstanceId","providerSessionId","sourceKind","changeType","action","reference","mode","decision","answers","runtimeMode","interactionMode","name","accountId","enabled","prefs","folder","workspaceRoot"];
  const good: Record<string, unknown> = { threadId: t.threadId, projectId: p.projectId, cwd: repo, path: repo };
  let n = 0; const odd: string[] = [];
  for (const m of methods) {
    const variants: unknown[] = [...weird];
    for (const w of weird) { const o: Record<string, unknown> = { ...good }; for (const k of keys) o[k] = w; variants.push(o); }
    for (const k of keys) for (const w of [null, 7, "x", [], {}, -5, 1.5, "--upload-pack=touch /tmp/h11/pwned", "../../../../etc/passwd", "/etc/passwd"]) variants.push({ ...good, [k]: w });
    for (const v of variants) {
      n++;
      const a = await timed(owner.call(m, v), 15000);
      if (a === "TIMEOUT") { odd.push(`${m} TIMEOUT ${JSON.stringify(v).slice(0, 200)}`); continue; }
      const msg = a.ok ? "" : a.message;
      if (/internal|exception|what\(\)|json\.exception|type_error|out_of_range|bad_variant|std::/i.test(msg)) odd.push(`${m} ${msg.slice(0, 200)} <- ${JSON.stringify(v).slice(0, 200)}`);
    }
    const alive = await timed(owner.call("server.probe", {}), 5000);
    if (alive === "TIMEOUT") { log("DEAD after", m); break; }
  }
  log("calls", n);
  for (const o of odd.slice(0, 60)) log(o);
}, 1_200_000);
