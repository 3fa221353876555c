// Processor time of whole process trees from /proc (Linux): what each process of a run took from the cores, a
// figure the machine's load moves far less than wall-clock times. A process's time includes that of the children it
// has reaped (a shell's counts the commands it ran and waited for); a process that ended unreaped between two
// readings is missed.
import { readdirSync, readFileSync } from "node:fs";

// Linux reports times in clock ticks of 1/100 s to user space, whatever the kernel's own tick.
const TICK_MS = 10;

interface ProcessReading {
  readonly parent: number;
  readonly name: string;
  readonly ticks: number;
}

export type ProcessTimes = ReadonlyMap<number, { readonly label: string; readonly ticks: number }>;

function readProcess(pid: number): ProcessReading | undefined {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    // The name is in parentheses and may itself hold spaces or parentheses: the fields follow the last one.
    const close = text.lastIndexOf(")");
    const name = text.slice(text.indexOf("(") + 1, close);
    const fields = text.slice(close + 2).split(" ");
    // From the state (field 3) on: parent 4, user 14, system 15, reaped children's user 16 and system 17.
    const ticks = [11, 12, 13, 14].reduce((sum, index) => sum + Number(fields[index]), 0);
    return { parent: Number(fields[1]), name, ticks };
  } catch {
    return undefined; // ended while being read
  }
}

// A chromium process by its role: the browser itself, or the type (and service) it was started with.
function chromiumRole(pid: number): string {
  let args: string[] = [];
  try {
    // A process chromium forks from its zygote rewrites its command line as one text of spaced words.
    args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split(/[\0 ]/);
  } catch {
    return "chromium";
  }
  const value = (flag: string) => args.find((arg) => arg.startsWith(`${flag}=`))?.slice(flag.length + 1);
  const type = value("--type");
  if (type === undefined) return "browser";
  if (type === "utility") return value("--utility-sub-type")?.includes("Network") ? "network" : "utility";
  return type;
}

/**
 * Every process under `roots` (name → root pid) with its processor time so far, labelled by its root's name
 * ("chromium" ones by their role, others by the root's name and then their own command name).
 */
export function readProcessTimes(roots: Readonly<Record<string, number>>): ProcessTimes {
  const all = new Map<number, ProcessReading>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const reading = readProcess(Number(entry));
    if (reading) all.set(Number(entry), reading);
  }
  const rootName = new Map(Object.entries(roots).map(([name, pid]) => [pid, name]));
  const out = new Map<number, { label: string; ticks: number }>();
  for (const [pid, reading] of all) {
    let at: number | undefined = pid;
    while (at !== undefined && at > 1 && !rootName.has(at)) at = all.get(at)?.parent;
    const root = at === undefined ? undefined : rootName.get(at);
    if (root === undefined) continue;
    const label = root === "chromium" ? chromiumRole(pid) : pid === at ? root : `${root}'s ${reading.name}`;
    out.set(pid, { label, ticks: reading.ticks });
  }
  return out;
}

/** Processor milliseconds taken between two readings, summed by label, largest first. */
export function processTimeBetween(before: ProcessTimes, after: ProcessTimes): Array<[string, number]> {
  const byLabel = new Map<string, number>();
  for (const [pid, { label, ticks }] of after) {
    const taken = (ticks - (before.get(pid)?.ticks ?? 0)) * TICK_MS;
    byLabel.set(label, (byLabel.get(label) ?? 0) + taken);
  }
  return [...byLabel].filter(([, ms]) => ms > 0).sort((a, b) => b[1] - a[1]);
}

/** Time a thread ran and time it was ready to run but waited for a processor, from its schedstat, in nanoseconds. */
interface ThreadSchedule {
  readonly ran: number;
  readonly waited: number;
}

export type ThreadSchedules = ReadonlyMap<string, ThreadSchedule>;

/** Threads whose waits tell which stage of a frame was held up: a process's role and a thread name (null: its main). */
export interface WatchedThread {
  readonly label: string;
  readonly role: string;
  readonly thread: string | null;
}

function readSchedule(pid: number, tid: number): ThreadSchedule | undefined {
  try {
    const [ran, waited] = readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8").split(" ").map(Number);
    return { ran: ran!, waited: waited! };
  } catch {
    return undefined; // ended while being read, or a kernel without schedule statistics
  }
}

/**
 * For each watched thread, summed over the processes of its role in `processes` (a reading of readProcessTimes; a
 * role's idle processes add little): how long it has run and how long it has waited, ready, for a processor. On
 * shared cores a frame is late when the thread that makes it waits; these sums tell the main thread's waits from
 * the compositors'.
 */
export function readThreadSchedules(processes: ProcessTimes, watched: readonly WatchedThread[]): ThreadSchedules {
  const out = new Map<string, { ran: number; waited: number }>();
  for (const [pid, { label }] of processes) {
    for (const watch of watched) {
      if (watch.role !== label) continue;
      let tids: number[] = [pid];
      if (watch.thread !== null) {
        tids = [];
        try {
          for (const entry of readdirSync(`/proc/${pid}/task`)) {
            // A thread's name is cut to 15 characters.
            const name = readFileSync(`/proc/${pid}/task/${entry}/comm`, "utf8").trim();
            if (name === watch.thread.slice(0, 15)) tids.push(Number(entry));
          }
        } catch {
          continue; // ended while being read
        }
      }
      for (const tid of tids) {
        const schedule = readSchedule(pid, tid);
        if (!schedule) continue;
        const sum = out.get(watch.label) ?? { ran: 0, waited: 0 };
        sum.ran += schedule.ran;
        sum.waited += schedule.waited;
        out.set(watch.label, sum);
      }
    }
  }
  return out;
}

/** Milliseconds each watched thread waited for a processor and ran between two readings, in the watched order. */
export function threadWaitsBetween(before: ThreadSchedules, after: ThreadSchedules, watched: readonly WatchedThread[]): string {
  return watched
    .map(({ label }) => {
      const from = before.get(label) ?? { ran: 0, waited: 0 };
      const to = after.get(label);
      if (!to) return `${label} -`;
      return `${label} waited ${((to.waited - from.waited) / 1e6).toFixed(0)} (ran ${((to.ran - from.ran) / 1e6).toFixed(0)})`;
    })
    .join(", ");
}
