// CPU profiles of a benchmark phase through playwright's CDP session (or a bare DevTools connection): samples the
// page's main thread and prints the self time by function and by file (a function that reads layout after writing it
// shows here with the layout it forced, since the sampler charges native layout to the script frame that asked for it).
import type { CDPSession, Protocol } from "playwright-core";
import type { DevToolsConnection } from "./terminalStreamBrowser.ts";

/** The page's DevTools session: playwright's, or a benchmark's bare connection. */
export type ProfiledSession = CDPSession | Pick<DevToolsConnection, "send">;

/** Starts sampling; the returned stop prints the top self times under `label`. Without a session it does nothing. */
export const profilePhase = async (session: ProfiledSession | null, label: string): Promise<() => Promise<void>> => {
  if (!session) return async () => undefined;
  const profiles = profileSpans(session);
  await profiles.start();
  return async () => {
    await profiles.stop();
    profiles.print(label);
  };
};

/**
 * Samples several spans of a phase (each open of a panel, leaving out the closes between them): `start` and `stop`
 * around each span, then `print` the self times summed over all of them. With `inclusive`, it also prints each
 * function's total time (its own and its callees', a sample counted once per function on its stack): where a
 * component's creation goes when the self time is spread over the framework's helpers.
 */
export const profileSpans = (target: ProfiledSession, { inclusive = false }: { inclusive?: boolean } = {}) => {
  // both sessions take the same commands; only playwright's is typed by them
  const session = target as Pick<DevToolsConnection, "send">;
  const byFunction = new Map<string, number>();
  const byFile = new Map<string, number>();
  const totalByFunction = new Map<string, number>();
  const start = async () => {
    await session.send("Profiler.enable");
    await session.send("Profiler.setSamplingInterval", { interval: 200 });
    await session.send("Profiler.start");
  };
  const stop = async () => {
    const { profile } = await session.send<Protocol.Profiler.stopReturnValue>("Profiler.stop");
    const nodes = new Map(profile.nodes.map((node) => [node.id, node.callFrame]));
    const parents = new Map<number, number>();
    for (const node of profile.nodes) for (const child of node.children ?? []) parents.set(child, node.id);
    const fileOf = (frame: (typeof profile.nodes)[number]["callFrame"]) =>
      frame.url ? frame.url.split("/").pop()!.replace(/-[\w-]{8}\.js$/, ".js") : `(${frame.functionName || "native"})`;
    const whereOf = (frame: (typeof profile.nodes)[number]["callFrame"]) => `${frame.functionName || "(anonymous)"} ${fileOf(frame)}:${frame.lineNumber + 1}`;
    profile.samples!.forEach((id, index) => {
      const frame = nodes.get(id)!;
      const ms = (profile.timeDeltas![index] ?? 0) / 1000;
      const where = whereOf(frame);
      byFunction.set(where, (byFunction.get(where) ?? 0) + ms);
      byFile.set(fileOf(frame), (byFile.get(fileOf(frame)) ?? 0) + ms);
      if (!inclusive) return;
      const seen = new Set<string>();
      for (let at: number | undefined = id; at !== undefined; at = parents.get(at)) seen.add(whereOf(nodes.get(at)!));
      for (const name of seen) totalByFunction.set(name, (totalByFunction.get(name) ?? 0) + ms);
    });
  };
  const print = (label: string) => {
    const top = (map: Map<string, number>, count: number) =>
      [...map]
        .filter(([where]) => !where.startsWith("(idle)"))
        .sort((a, b) => b[1] - a[1])
        .slice(0, count)
        .map(([where, ms]) => `    ${ms.toFixed(1).padStart(8)} ms  ${where}`)
        .join("\n");
    console.log(`CPU profile of ${label}: self time by function\n${top(byFunction, 20)}\n  by file\n${top(byFile, 10)}`);
    if (inclusive) {
      const skip = new Set(["(root) ((root)):0", "(program) ((program)):0"]);
      console.log(`  total time by function (own and callees')\n${top(new Map([...totalByFunction].filter(([where]) => !skip.has(where))), 60)}`);
    }
  };
  return { start, stop, print };
};
