// The built interface for tests and benchmarks that run it against a real `kavri serve`: the product build served
// by Vite preview on a loopback port, and a stand-in for the desktop bridge that hands the page a server's
// addresses and owner token, installed before any page script as the shell's would be.
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { BrowserContext, Page } from "playwright-core";
import { build, preview, type PreviewServer } from "vite";
import { inject } from "vitest";

const configFile = fileURLToPath(new URL("../vite.config.ts", import.meta.url));
const root = fileURLToPath(new URL("..", import.meta.url));

export interface BuiltInterface {
  readonly site: PreviewServer;
  readonly appUrl: string;
}

/** Builds the interface into `outDir` as the product is built and serves it on a free loopback port. */
export async function buildAndPreview(outDir: string): Promise<BuiltInterface> {
  // The product build, not the test-time variant the config picks while VITEST is set.
  const vitest = process.env["VITEST"];
  const nodeEnv = process.env["NODE_ENV"];
  delete process.env["VITEST"];
  process.env["NODE_ENV"] = "production";
  let site: PreviewServer;
  try {
    await build({ configFile, root, logLevel: "warn", build: { outDir, emptyOutDir: true } });
    site = await preview({ configFile, root, logLevel: "warn", build: { outDir }, preview: { host: "127.0.0.1", port: 0 } });
  } finally {
    if (vitest !== undefined) process.env["VITEST"] = vitest;
    if (nodeEnv === undefined) delete process.env["NODE_ENV"];
    else process.env["NODE_ENV"] = nodeEnv;
  }
  const address = site.httpServer.address();
  if (!address || typeof address === "string") throw new Error("the interface server has no port");
  return { site, appUrl: `http://127.0.0.1:${address.port}/` };
}

interface BridgeStandInInput {
  readonly bootstrap: { readonly id: string; readonly label: string; readonly httpBaseUrl: string; readonly wsBaseUrl: string };
  readonly token: string;
}

// Runs in the page before its own scripts, as the shell's injected bridge would; self-contained, so that it can be
// handed over as source text.
function defineDesktopBridgeStandIn({ bootstrap, token }: BridgeStandInInput): void {
  let catalog: string | null = null;
  const never = () => new Promise<never>(() => undefined);
  (window as unknown as { desktopBridge: unknown }).desktopBridge = {
    getAppBranding: () => null,
    getLocalEnvironmentBootstraps: () => [bootstrap],
    getLocalEnvironmentBearerToken: async () => token,
    getClientSettings: async () => null,
    setClientSettings: async () => undefined,
    getConnectionCatalog: async () => catalog,
    setConnectionCatalog: async (text: string) => {
      catalog = text;
      return true;
    },
    pickFolder: async () => null,
    confirm: async () => false,
    // The window chrome's light, dark or system answers, in order, for the tests to read.
    setTheme: async (theme: string) => void ((window as unknown as { desktopThemes?: string[] }).desktopThemes ??= []).push(theme),
    showContextMenu: async () => null,
    openExternal: async () => false,
    ensureSshEnvironment: never,
    fetchSshEnvironmentDescriptor: never,
    bootstrapSshBearerSession: never,
    disconnectSshEnvironment: never,
  };
}

const bridgeStandInInput = (server: { readonly port: number; readonly ownerToken: string }): BridgeStandInInput => ({
  bootstrap: {
    id: "primary",
    label: "Local",
    httpBaseUrl: `http://127.0.0.1:${server.port}/`,
    wsBaseUrl: `ws://127.0.0.1:${server.port}/`,
  },
  token: server.ownerToken,
});

/** Gives every page of `target` a desktop bridge whose primary environment is `server`. */
export async function installDesktopBridgeStandIn(
  target: Page | BrowserContext,
  server: { readonly port: number; readonly ownerToken: string },
): Promise<void> {
  await target.addInitScript(defineDesktopBridgeStandIn, bridgeStandInInput(server));
}

/** The same stand-in as script text, for browsers driven without init scripts (it goes first in the page's head). */
export function desktopBridgeStandInSource(server: { readonly port: number; readonly ownerToken: string }): string {
  return `(${defineDesktopBridgeStandIn.toString()})(${JSON.stringify(bridgeStandInInput(server))});`;
}

const delay = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

/**
 * Builds the product once per test run, whichever suite asks first: suites run in parallel workers, so the
 * first takes a lock folder and builds, the others wait for its mark (or its failure).
 */
async function ensureProductBuild(dir: string): Promise<string> {
  // The full test run has just built the same interface into the desktop program's build folder.
  const prebuilt = process.env["KAVRI_PRODUCT_DIST"];
  if (prebuilt && existsSync(join(prebuilt, "index.html"))) return prebuilt;
  const outDir = join(dir, "dist");
  const built = join(dir, ".built");
  const failed = join(dir, ".failed");
  const waitForBuilder = async () => {
    const deadline = Date.now() + 300_000;
    while (!existsSync(built)) {
      if (existsSync(failed)) throw new Error(`the product build failed: ${readFileSync(failed, "utf8")}`);
      if (Date.now() > deadline) throw new Error("the product build did not finish within 300 s");
      await delay(200);
    }
  };
  if (existsSync(built)) return outDir;
  try {
    mkdirSync(join(dir, ".lock"));
  } catch {
    await waitForBuilder();
    return outDir;
  }
  const vitest = process.env["VITEST"];
  const nodeEnv = process.env["NODE_ENV"];
  delete process.env["VITEST"];
  process.env["NODE_ENV"] = "production";
  try {
    await build({ configFile, root, logLevel: "warn", build: { outDir, emptyOutDir: true } });
    writeFileSync(built, "");
  } catch (error) {
    writeFileSync(failed, String(error));
    throw error;
  } finally {
    if (vitest !== undefined) process.env["VITEST"] = vitest;
    if (nodeEnv === undefined) delete process.env["NODE_ENV"];
    else process.env["NODE_ENV"] = nodeEnv;
  }
  return outDir;
}

/** The folder of the run's one product build, built on first use. */
export const productBuildOutDir = (): Promise<string> => ensureProductBuild(inject("productBuildDir"));

/**
 * A copy of the run's product build stamped as another release: the build holds its version as one string
 * literal (from the native build's project version), which the copy replaces; no second build.
 */
async function restampedProductBuild(appVersion: string): Promise<string> {
  const outDir = await productBuildOutDir();
  const current = /project\(\s*\w+\s+VERSION\s+([0-9.]+)/.exec(readFileSync(fileURLToPath(new URL("../../../CMakeLists.txt", import.meta.url)), "utf8"))?.[1];
  if (!current) throw new Error("the native build declares no project version");
  // in the run's own folder, which goes when the run ends
  const copy = mkdtempSync(join(inject("productBuildDir"), "stamped-"));
  cpSync(outDir, copy, { recursive: true });
  let stamped = 0;
  for (const name of readdirSync(join(copy, "assets")).filter((file) => file.endsWith(".js"))) {
    const path = join(copy, "assets", name);
    const text = readFileSync(path, "utf8");
    const next = text.replaceAll(JSON.stringify(current), JSON.stringify(appVersion));
    if (next !== text) {
      stamped += 1;
      writeFileSync(path, next);
    }
  }
  if (stamped === 0) throw new Error(`no "${current}" in the product build to stamp as ${appVersion}`);
  return copy;
}

/** The run's one product build (or its copy stamped as `appVersion`), served on a free loopback port of this suite's own. */
export async function previewProductBuild(appVersion?: string): Promise<BuiltInterface> {
  const outDir = appVersion ? await restampedProductBuild(appVersion) : await productBuildOutDir();
  const site = await preview({ configFile, root, logLevel: "warn", build: { outDir }, preview: { host: "127.0.0.1", port: 0 } });
  const address = site.httpServer.address();
  if (!address || typeof address === "string") throw new Error("the interface server has no port");
  return { site, appUrl: `http://127.0.0.1:${address.port}/` };
}
