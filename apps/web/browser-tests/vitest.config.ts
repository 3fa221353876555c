import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { BaseSequencer, type TestSpecification } from "vitest/node";
import { defineConfig } from "vitest/config";

const throttleRate = Math.max(1, Number(process.env["KAVRI_BROWSER_CPU_THROTTLE"] || 1) || 1);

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
    // No second tries: a check that passes only when run again has found a race, in the product or in the check.
    retry: 0,
    // KAVRI_BROWSER_CPU_THROTTLE (see harness.ts) slows the pages by its rate, and the time limits with them.
    testTimeout: 30_000 * throttleRate,
    hookTimeout: 60_000 * throttleRate,
  },
});
