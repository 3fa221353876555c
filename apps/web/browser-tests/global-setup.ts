import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import type { TestProject } from "vitest/node";
import { type Plugin, preview } from "vite";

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
  // the finished chime plays without a gesture, so its checks can observe the audio element
  "--autoplay-policy=no-user-gesture-required",
];

// Features of chromium's own windows that a throw-away browser pays for and no check sees: each new window (every
// browser context) loads its address bar's popup as a web page of chromium's own, with a renderer process and a few
// hundred requests of its own, which cost about a third of what opening a product page costs.
export const CHROMIUM_DISABLED_FEATURES = ["WebUIOmniboxPopup", "WebUIOmniboxAimPopup", "WebUIOmniboxFullPopup"];

const DISABLE_FEATURES = "--disable-features=";

/**
 * Starts the browser every file connects to. Chromium reads only the last `--disable-features`, and playwright passes
 * a list of its own, so ours joins playwright's: a first launch shows what playwright passes.
 */
async function launchChromium() {
  const probe = await chromium.launchServer({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  const defaults = probe.process().spawnargs.find((arg) => arg.startsWith(DISABLE_FEATURES));
  await probe.close();
  const features = [...(defaults ? defaults.slice(DISABLE_FEATURES.length).split(",") : []), ...CHROMIUM_DISABLED_FEATURES];
  return chromium.launchServer({
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_ARGS, DISABLE_FEATURES + features.filter(Boolean).join(",")],
    ...(defaults ? { ignoreDefaultArgs: [defaults] } : {}),
  });
}

/**
 * Builds the playground once and serves the static build (a handful of requests per page, where the dev
 * server's module graph costs seconds on a busy machine), then starts one chromium that every file connects to.
 */
export default function setup(project: TestProject) {
  return start(project, { buildInBackground: false });
}

/**
 * The same, but the playground is built while the first files already run: suites against the product build and a
 * real server need no playground, and on two cores its build costs over half a minute. The server holds every
 * request until the build is done (a failed build answers 500 with its error); `playgroundBuilt()` of the harness
 * waits on that.
 */
export function setupBuildingInBackground(project: TestProject) {
  return start(project, { buildInBackground: true });
}

/**
 * The same, with the playground built as the product is (Solid's and the parsers' production builds, none of their
 * development checks): for benchmarks, whose figures must be what a user's page costs.
 */
export function setupProductionPlayground(project: TestProject) {
  return start(project, { buildInBackground: false, production: true });
}

function buildPlayground(configFile: string, outDir: string, production: boolean): Promise<void> {
  const vite = join(dirname(createRequire(import.meta.url).resolve("vite/package.json")), "bin", "vite.js");
  const args = [vite, "build", "--config", configFile, "--outDir", outDir, "--emptyOutDir", "--minify", "false", "--sourcemap", "--logLevel", "warn"];
  return new Promise((resolve, reject) => {
    // Under the test runner NODE_ENV is "test", which resolves packages to their development builds.
    const env = production ? { ...process.env, NODE_ENV: "production" } : process.env;
    const child = spawn(process.execPath, args, { stdio: ["ignore", "ignore", "pipe"], env });
    let errors = "";
    child.stderr.on("data", (chunk: Buffer) => (errors += chunk.toString()));
    child.once("error", reject);
    child.once("exit", (code, signal) =>
      code === 0 ? resolve() : reject(new Error(`vite build exited with ${signal ?? code}: ${errors.slice(-4000)}`)),
    );
  });
}

async function start(project: TestProject, { buildInBackground, production = false }: { buildInBackground: boolean; production?: boolean }) {
  const configFile = fileURLToPath(new URL("../playground/vite.config.ts", import.meta.url));
  // scripts/test builds the playground beside the native tests, where the processor has room, and names the folder
  // (the same build as below, which it makes with this run's NODE_ENV); it removes that folder itself.
  const prebuilt = !production && process.env["KAVRI_PLAYGROUND_DIST"];
  // else a folder of this run's own, so runs side by side never serve each other's half-written builds
  const outDir = prebuilt && existsSync(join(prebuilt, "index.html")) ? prebuilt : mkdtempSync(join(tmpdir(), "kavri-playground-"));
  const ownBuild = outDir !== prebuilt;
  let buildError: unknown;
  // Its own process: in this one the build would hold up the module transforms every test file waits on.
  const building = ownBuild
    ? buildPlayground(configFile, outDir, production).catch((error: unknown) => {
        buildError = error;
      })
    : Promise.resolve();
  if (!buildInBackground) {
    await building;
    if (buildError) throw buildError;
  }
  const holdUntilBuilt: Plugin = {
    name: "kavri-hold-until-built",
    configurePreviewServer(server) {
      server.middlewares.use((_request, response, next) => {
        void building.then(() => {
          if (!buildError) return next();
          response.statusCode = 500;
          response.end(`the playground build failed: ${buildError instanceof Error ? (buildError.stack ?? buildError.message) : String(buildError)}`);
        });
      });
    },
  };
  const vite = await preview({
    configFile,
    logLevel: "warn",
    plugins: [holdUntilBuilt],
    build: { outDir },
    preview: { host: "127.0.0.1", port: 0 },
  });
  const address = vite.httpServer.address();
  if (!address || typeof address === "string") throw new Error("the playground server has no port");
  // playwright gives every launch a fresh temporary profile (user data dir) and removes it afterwards.
  const browser = await launchChromium();
  project.provide("browserEndpoint", browser.wsEndpoint());
  project.provide("playgroundUrl", `http://127.0.0.1:${address.port}/`);
  const productBuildDir = mkdtempSync(join(tmpdir(), "kavri-product-"));
  project.provide("productBuildDir", productBuildDir);
  return async () => {
    rmSync(productBuildDir, { recursive: true, force: true });
    await browser.close();
    await vite.close();
    await building;
    if (ownBuild) rmSync(outDir, { recursive: true, force: true });
  };
}
