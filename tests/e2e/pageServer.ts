// Web pages for the in-app browser checks: `python3 -m http.server` on a loopback port, serving the given files,
// with the paths it was asked for in order.
import { spawn } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { createInterface } from "node:readline";

export interface PageServer {
  /** "http://127.0.0.1:<port>/" */
  readonly url: string;
  readonly port: number;
  /** The paths asked for so far, in order. */
  readonly served: ReadonlyArray<string>;
  readonly stop: () => void;
}

/** Writes `files` (name -> HTML) into `dir` and serves them. */
export const servePages = async (dir: string, files: Readonly<Record<string, string>>): Promise<PageServer> => {
  await mkdir(dir, { recursive: true });
  for (const [name, html] of Object.entries(files)) await writeFile(join(dir, name), html);
  const child = spawn("python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dir], { stdio: ["ignore", "pipe", "pipe"] });
  const served: string[] = [];
  createInterface({ input: child.stderr! }).on("line", (entry) => {
    const path = /"GET (\S+) HTTP/.exec(entry)?.[1];
    if (path) served.push(path);
  });
  const line = await new Promise<string>((resolve) => createInterface({ input: child.stdout! }).once("line", resolve));
  const port = Number(/port (\d+)/.exec(line)![1]);
  return { url: `http://127.0.0.1:${port}/`, port, served, stop: () => child.kill() };
};
