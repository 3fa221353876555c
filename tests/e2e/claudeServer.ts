// `kavri serve` with the real `claude` from node_modules/.bin on its search path, pointed at a loopback stand-in
// of the Messages API (native/kavri/claude/testing/messages_api_standin.mjs), so turns run offline for real.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { createInterface } from "node:readline";

import { makeStateDir, repoRoot, startKavri, type KavriServer, type StartOptions } from "./harness.ts";

export const agentBinDir = join(repoRoot, "node_modules", ".bin");
const standIns = new Set<ChildProcess>();

process.once("exit", () => {
  for (const child of standIns) child.kill("SIGKILL");
});

export interface MessagesApi {
  readonly baseUrl: string;
  /** One JSON line {method, url, body} per request the CLI made. */
  readonly requestsFile: string;
}

/** Starts a stand-in recording into `dir`; it ends when its input closes, so its input stays open until stopped. */
export const startMessagesApi = async (dir: string): Promise<MessagesApi> => {
  const requestsFile = join(dir, "requests.jsonl");
  const child = spawn("node", [join(repoRoot, "native/kavri/claude/testing/messages_api_standin.mjs"), requestsFile], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  standIns.add(child);
  child.once("exit", () => standIns.delete(child));
  const first = await new Promise<string>((resolve, reject) => {
    createInterface({ input: child.stdout! }).once("line", resolve);
    child.once("error", reject);
  });
  if (!first.startsWith("PORT ")) throw new Error(`the Messages API stand-in said ${first}`);
  return { baseUrl: `http://127.0.0.1:${first.slice(5)}`, requestsFile };
};

/** The environment that points the claude CLI at `api`, with a home of its own under `dir`. */
export const claudeEnvironment = async (dir: string, api: MessagesApi): Promise<Record<string, string>> => {
  const home = join(dir, "home");
  await mkdir(join(home, ".claude"), { recursive: true });
  return {
    PATH: `${agentBinDir}:${process.env["PATH"] ?? ""}`,
    ANTHROPIC_BASE_URL: api.baseUrl,
    ANTHROPIC_API_KEY: "sk-kavri-test",
    DISABLE_TELEMETRY: "1",
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1",
    HOME: home,
    CLAUDE_CONFIG_DIR: join(home, ".claude"),
    // Run as root (as CI does), the CLI refuses bypassPermissions outside a sandbox it is told about.
    IS_SANDBOX: "1",
  };
};

export type ClaudeServer = KavriServer & { readonly messagesApi: MessagesApi };

/** `kavri serve` whose claude CLI talks to a stand-in of its own. */
export const startClaudeServer = async (options: StartOptions = {}): Promise<ClaudeServer> => {
  const dir = await makeStateDir();
  const messagesApi = await startMessagesApi(dir);
  const server = await startKavri({ ...options, env: { ...(await claudeEnvironment(dir, messagesApi)), ...options.env } });
  return { ...server, messagesApi };
};

/** Ends every stand-in still running. */
export const stopMessagesApis = (): void => {
  for (const child of standIns) child.kill("SIGKILL");
  standIns.clear();
};
