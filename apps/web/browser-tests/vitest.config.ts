import { fileURLToPath } from "node:url";
import type { Reporter, TestCase } from "vitest/node";
import { defineConfig } from "vitest/config";

// Checks that passed only when run again stay visible at the end of the log.
const retriedChecks: string[] = [];
const retryReporter: Reporter = {
  onTestCaseResult(testCase: TestCase) {
    const diagnostic = testCase.diagnostic();
    if (diagnostic && diagnostic.retryCount > 0 && testCase.result().state === "passed") {
      const first = testCase.result().errors?.[0]?.message?.split("\n")[0];
      retriedChecks.push(`${testCase.module.moduleId.split("/").pop()} > ${testCase.fullName}${first ? ` (first run: ${first})` : ""}`);
    }
  },
  onTestRunEnd() {
    for (const name of retriedChecks) console.log(`passed on its second run: ${name}`);
  },
};

// Browser tests: Node-side Vitest files that drive Debian's chromium through playwright-core against the
// kit playground served by Vite. Run by scripts/test-browser, not by the plain `vitest run`.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "browser",
    environment: "node",
    include: ["**/*.browser.test.ts"],
    globalSetup: ["./global-setup.ts"],
    // One chromium serves every file; two files at a time keep a 2-core machine responsive.
    maxWorkers: 2,
    // Real input, layout and a real agent CLI on a loaded machine: a check that misses a frame is run once
    // more, and the reporter above names it; one that fails twice fails.
    retry: 1,
    reporters: ["default", retryReporter],
    testTimeout: 30_000,
    hookTimeout: 60_000,
  },
});
