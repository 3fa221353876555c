import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import type { TestProject } from "vitest/node";
import { build, preview } from "vite";

declare module "vitest" {
  export interface ProvidedContext {
    browserEndpoint: string;
    playgroundUrl: string;
    /** An empty folder of this run's own where the first suite that needs the product build writes it. */
    productBuildDir: string;
  }
}

export const CHROMIUM = process.env.KAVRI_CHROMIUM ?? "/usr/bin/chromium";

// Chromium flags for a quiet, offline, throw-away browser.
export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/**
 * Builds the playground once and serves the static build (a handful of requests per page, where the dev
 * server's module graph costs seconds on a busy machine), then starts one chromium that every file connects to.
 */
export default async function setup(project: TestProject) {
  const configFile = fileURLToPath(new URL("../playground/vite.config.ts", import.meta.url));
  // a folder of this run's own, so runs side by side never serve each other's half-written builds
  const outDir = mkdtempSync(join(tmpdir(), "kavri-playground-"));
  await build({ configFile, logLevel: "warn", build: { outDir, emptyOutDir: true, minify: false, sourcemap: true } });
  const vite = await preview({ configFile, logLevel: "warn", build: { outDir }, preview: { host: "127.0.0.1", port: 0 } });
  const address = vite.httpServer.address();
  if (!address || typeof address === "string") throw new Error("the playground server has no port");
  // playwright gives every launch a fresh temporary profile (user data dir) and removes it afterwards.
  const browser = await chromium.launchServer({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  project.provide("browserEndpoint", browser.wsEndpoint());
  project.provide("playgroundUrl", `http://127.0.0.1:${address.port}/`);
  const productBuildDir = mkdtempSync(join(tmpdir(), "kavri-product-"));
  project.provide("productBuildDir", productBuildDir);
  return async () => {
    rmSync(productBuildDir, { recursive: true, force: true });
    await browser.close();
    await vite.close();
    rmSync(outDir, { recursive: true, force: true });
  };
}
