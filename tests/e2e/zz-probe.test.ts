import { readFileSync } from "node:fs";
import { afterAll, it } from "vitest";
import { cleanupKavri, startKavri } from "./harness.ts";
import { createPairingLink, exchangeCredential, issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket } from "./socket.ts";
afterAll(async () => { await closeAllSockets(); await cleanupKavri(); });
const rss = (pid: number) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))![1]) / 1024;
it.each(["subscribeVcsStatus", "orchestration.subscribeThread", "git.runStackedAction", "terminal.attach", "integration.subscribe"])("probe %s", async (method) => {
  const server = await startKavri({});
  const link = await createPairingLink(server, { scopes: ["orchestration:read"] });
  const token = (await exchangeCredential(server, link.credential)).accessToken;
  const socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, token)));
  console.log(method, "idle", rss(server.pid));
  const big = "x".repeat(1024 * 1024);
  const N = 300;
  let first = "";
  for (let i = 1; i <= N; ++i) socket.send({ _tag: "Request", id: `${big}${i}`, tag: method, payload: { cwd: "/nonexistent", threadId: "nope" } });
  socket.send({ _tag: "Request", id: "probe", tag: "server.probe", payload: {} });
  for (;;) { const t = await socket.next(60_000); if (!first) first = t.slice(0, 80) + t.slice(-200); if (t.includes('"probe"')) break; }
  console.log(method, first);
  await new Promise((d) => setTimeout(d, 2000));
  console.log(method, "after", rss(server.pid));
}, 200_000);
