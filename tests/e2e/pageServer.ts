// Pages for the in-app browser: `python3 -m http.server` on a loopback port over a folder of files, keeping the
// paths it was asked for so that a check can tell which page the desktop's web view loaded.
import { spawn } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import { createInterface } from "node:readline";
import { join } from "node:path";

export interface PageServer {
  readonly port: number;
  /** "http://127.0.0.1:{port}/". */
  readonly url: string;
  /** The paths asked for so far, in order. */
  readonly served: readonly string[];
  readonly stop: () => void;
}

/** Writes `files` (name to content) into `dir` and serves that folder. */
export const startPageServer = async (dir: string, files: Record<string, string>): Promise<PageServer> => {
  await mkdir(dir, { recursive: true });
  for (const [name, content] of Object.entries(files)) await writeFile(join(dir, name), content);
  const child = spawn("python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dir], { stdio: ["ignore", "pipe", "pipe"] });
  const served: string[] = [];
  createInterface({ input: child.stderr! }).on("line", (entry) => {
    const path = /"GET (\S+) HTTP/.exec(entry)?.[1];
    if (path) served.push(path);
  });
  const line = await new Promise<string>((resolve) => createInterface({ input: child.stdout! }).once("line", resolve));
  const port = Number(/port (\d+)/.exec(line)![1]);
  return { port, url: `http://127.0.0.1:${port}/`, served, stop: () => child.kill() };
};
