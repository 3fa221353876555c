// The terminal stream benchmark's global setup: only the folder for the product build. The browser checks' setup
// also builds the playground in the background and starts a shared chromium, neither of which this benchmark uses;
// the build ran on the same cores through the measured run (about a minute on two cores) and took its time from it.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { TestProject } from "vitest/node";

export default function setup(project: TestProject) {
  const productBuildDir = mkdtempSync(join(tmpdir(), "kavri-product-"));
  project.provide("productBuildDir", productBuildDir);
  return () => rmSync(productBuildDir, { recursive: true, force: true });
}
