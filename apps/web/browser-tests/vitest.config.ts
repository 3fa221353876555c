import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { BaseSequencer, type Reporter, type TestCase, type TestSpecification } from "vitest/node";
import { defineConfig } from "vitest/config";

const throttleRate = Math.max(1, Number(process.env["KAVRI_BROWSER_CPU_THROTTLE"] || 1) || 1);

// A timed-out action's first line does not say what it waited on: keep the locator and the last state it saw too.
const firstRunSummary = (message: string | undefined): string | undefined => {
  if (!message) return undefined;
  const lines = message.split("\n").map((line) => line.trim());
  const at = lines.indexOf("Call log:");
  const log = at < 0 ? [] : lines.slice(at + 1).filter((line) => line !== "");
  const waitedOn = log.find((line) => line.startsWith("- waiting for "));
  const last = log.at(-1);
  return [lines[0], waitedOn, last !== waitedOn ? last : undefined].filter((line) => line).join(" ");
};

// Checks that passed only when run again stay visible at the end of the log.
const retriedChecks: string[] = [];
const retryReporter: Reporter = {
  onTestCaseResult(testCase: TestCase) {
    const diagnostic = testCase.diagnostic();
    if (diagnostic && diagnostic.retryCount > 0 && testCase.result().state === "passed") {
      const first = firstRunSummary(testCase.result().errors?.[0]?.message);
      retriedChecks.push(`${testCase.module.moduleId.split("/").pop()} > ${testCase.fullName}${first ? ` (first run: ${first})` : ""}`);
    }
  },
  onTestRunEnd() {
    for (const name of retriedChecks) console.log(`passed on its second run: ${name}`);
  },
};

// The suites against a real server and agent CLI are the long ones, and they need no playground: they start first
// (in vitest's own order among themselves), while the playground is still being built, and the short playground
// suites fill the workers at the end.
class RealServerSuitesFirst extends BaseSequencer {
  override async sort(files: TestSpecification[]): Promise<TestSpecification[]> {
    const sorted = await super.sort(files);
    const real = new Set(sorted.filter((file) => /useRealWorkspace\(|opensNoPlayground\(\)/.test(readFileSync(file.moduleId, "utf8"))));
    return [...sorted.filter((file) => real.has(file)), ...sorted.filter((file) => !real.has(file))];
  }
}

// Browser tests: Node-side Vitest files that drive Debian's chromium through playwright-core against the
// kit playground served by Vite. Run by scripts/test-browser, not by the plain `vitest run`.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "browser",
    environment: "node",
    include: ["**/*.browser.test.ts"],
    globalSetup: ["./global-setup-tests.ts"],
    sequence: { sequencer: RealServerSuitesFirst },
    // Files share a worker's module cache (playwright, vite and the server harness load once per worker, not once per
    // file); every file still gets its own browser connection, contexts, servers and state folders.
    isolate: false,
    // One chromium serves every file; two files at a time keep a 2-core machine responsive.
    maxWorkers: 2,
    // Real input, layout and a real agent CLI on a loaded machine: a check that misses a frame is run once
    // more, and the reporter above names it; one that fails twice fails.
    retry: 1,
    reporters: ["default", retryReporter],
    // KAVRI_BROWSER_CPU_THROTTLE (see harness.ts) slows the pages by its rate, and the time limits with them.
    testTimeout: 30_000 * throttleRate,
    hookTimeout: 60_000 * throttleRate,
  },
});
