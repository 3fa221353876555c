// A Vitest reporter that prints the processor time (user + system seconds) of the whole test run's process tree:
// the runner, its workers, the browser and every server and program the tests started, with what each had
// already reaped. Run with one worker (--maxWorkers=1) it is also each file's own cost: the tree's time between
// the end of the file before and the end of this one. On a shared machine wall time says little; this figure is
// what a 2-core CI machine has to spend (about total / 2 of its wall time).
// Usage: npx vitest run --reporter=default --reporter=./scripts/vitest-cpu-reporter.mjs [...]
//   KAVRI_CPU_REPORT=<file> also writes the figures there as JSON.
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { relative } from "node:path";

const ticks = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;

/** Seconds of processor time of `root` and every process below it, each with its reaped children. */
export function treeCpuSeconds(root = process.pid) {
  const children = new Map();
  const own = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let text;
    try {
      text = readFileSync(`/proc/${name}/stat`, "utf8");
    } catch {
      continue; // ended meanwhile
    }
    // the command name, in parentheses, may hold spaces: the fields after its closing one are fixed
    const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
    const pid = Number(name);
    const ppid = Number(fields[1]);
    own.set(pid, Number(fields[11]) + Number(fields[12]) + Number(fields[13]) + Number(fields[14]));
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(pid);
  }
  let total = 0;
  const stack = [root];
  while (stack.length > 0) {
    const pid = stack.pop();
    total += own.get(pid) ?? 0;
    stack.push(...(children.get(pid) ?? []));
  }
  return total / ticks;
}

export default class CpuReporter {
  start = 0;
  started = 0;
  last = 0;
  files = [];
  root = process.cwd();

  onInit(vitest) {
    this.root = vitest.config.root;
    this.start = treeCpuSeconds();
    this.started = Date.now();
    this.last = this.start;
  }

  onTestModuleStart(module) {
    module.__cpuStartedAt = Date.now();
  }

  onTestModuleEnd(module) {
    const now = treeCpuSeconds();
    const tests = [...module.children.allTests()].length;
    this.files.push({
      file: relative(this.root, module.moduleId),
      cpu: now - this.last,
      wall: (Date.now() - (module.__cpuStartedAt ?? Date.now())) / 1000,
      tests,
      ok: module.ok(),
    });
    this.last = now;
  }

  onTestRunEnd() {
    const total = treeCpuSeconds() - this.start;
    const wall = (Date.now() - this.started) / 1000;
    const lines = [...this.files].sort((a, b) => b.cpu - a.cpu);
    console.log("\nprocessor time per file (user + system seconds of the whole process tree; exact with one worker):");
    for (const entry of lines) {
      console.log(`${entry.cpu.toFixed(1).padStart(8)} s cpu ${entry.wall.toFixed(1).padStart(7)} s wall ${String(entry.tests).padStart(4)} tests  ${entry.file}${entry.ok ? "" : "  (failed)"}`);
    }
    console.log(`${total.toFixed(1).padStart(8)} s cpu ${wall.toFixed(1).padStart(7)} s wall in all (about ${(total / 2).toFixed(0)} s on 2 idle cores)`);
    if (process.env.KAVRI_CPU_REPORT) writeFileSync(process.env.KAVRI_CPU_REPORT, JSON.stringify({ total, wall, files: this.files }, null, 2));
  }
}
