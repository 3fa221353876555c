// The interface built as the product is, but with an account service address: the placeholder below, which the
// account-sync browser checks replace with their loopback stand-in's address in a copy of the build. The build is
// kept under build/web-account-service/<hash of its inputs>/, so it is made again only when the interface, the
// packages or the lockfile changed. Run directly (`node apps/web/tools/accountServiceBuild.mjs`) it builds or reuses
// the build and prints its folder.
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

export const ACCOUNT_SERVICE_PLACEHOLDER = "http://account-service.invalid";

const root = fileURLToPath(new URL("../../..", import.meta.url));
const web = join(root, "apps", "web");
const cacheRoot = join(root, "build", "web-account-service");

const INPUTS = ["apps/web/src", "apps/web/public", "apps/web/index.html", "apps/web/vite.config.ts", "apps/web/package.json", "packages", "package-lock.json", "CMakeLists.txt"];
const SKIPPED = /(^|\/)(node_modules|dist)(\/|$)|\.test\.tsx?$/;

/** @param {string} path @returns {string[]} */
const filesUnder = (path) => {
  if (!existsSync(path)) return [];
  if (!statSync(path).isDirectory()) return [path];
  return readdirSync(path, { recursive: true, encoding: "utf8" })
    .map((name) => join(path, name))
    .filter((file) => !SKIPPED.test(relative(root, file)) && statSync(file).isFile());
};

/** A hash of every file the build reads (tests left out), in a stable order. */
export const accountServiceBuildKey = () => {
  const hash = createHash("sha256");
  const files = INPUTS.flatMap((input) => filesUnder(join(root, input))).sort();
  for (const file of files) hash.update(relative(root, file)).update("\0").update(readFileSync(file)).update("\0");
  return hash.digest("hex").slice(0, 16);
};

/** @param {number} ms */
const delay = (ms) => new Promise((done) => setTimeout(done, ms));

/** @param {string} outDir @returns {Promise<void>} */
const runViteBuild = (outDir) => {
  const vite = join(dirname(createRequire(import.meta.url).resolve("vite/package.json")), "bin", "vite.js");
  /** @type {NodeJS.ProcessEnv} */
  const env = { ...process.env, NODE_ENV: "production", VITE_KAVRI_ACCOUNT_URL: ACCOUNT_SERVICE_PLACEHOLDER };
  // under the test runner the config would pick its test-time variant
  delete env["VITEST"];
  const args = [vite, "build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "warn"];
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, args, { cwd: web, stdio: ["ignore", "ignore", "pipe"], env });
    let errors = "";
    child.stderr.on("data", (chunk) => (errors += chunk.toString()));
    child.once("error", reject);
    child.once("exit", (code, signal) => (code === 0 ? resolve(undefined) : reject(new Error(`vite build exited with ${signal ?? code}: ${errors.slice(-4000)}`))));
  });
};

/** @param {string} lock */
const builderAlive = (lock) => {
  let pid;
  try {
    pid = Number(readFileSync(join(lock, "pid"), "utf8"));
  } catch {
    // the builder has made the folder but not yet written its number
    return true;
  }
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return /** @type {NodeJS.ErrnoException} */ (error).code === "EPERM";
  }
};

/**
 * The folder of the build for the current inputs, built first when missing. Runs side by side (two suites, or a
 * test run and scripts/test) share one build: the first takes the lock folder, the others wait for its mark.
 */
/** @returns {Promise<string>} */
export async function ensureAccountServiceBuild() {
  const dir = join(cacheRoot, accountServiceBuildKey());
  const dist = join(dir, "dist");
  const built = join(dir, ".built");
  const failed = join(dir, ".failed");
  if (existsSync(built)) return dist;
  mkdirSync(dir, { recursive: true });
  const lock = join(dir, ".lock");
  try {
    mkdirSync(lock);
    writeFileSync(join(lock, "pid"), String(process.pid));
  } catch {
    const deadline = Date.now() + 600_000;
    while (!existsSync(built)) {
      if (existsSync(failed)) throw new Error(`the account-service interface build failed: ${readFileSync(failed, "utf8")}`);
      if (Date.now() > deadline) throw new Error("the account-service interface build did not finish within 600 s");
      // a builder that was killed leaves its lock behind: the next caller builds
      if (!builderAlive(lock)) {
        rmSync(lock, { recursive: true, force: true });
        return ensureAccountServiceBuild();
      }
      await delay(250);
    }
    return dist;
  }
  rmSync(failed, { force: true });
  try {
    await runViteBuild(dist);
  } catch (error) {
    writeFileSync(failed, String(error));
    rmSync(lock, { recursive: true, force: true });
    throw error;
  }
  writeFileSync(built, "");
  // builds of earlier inputs are never read again
  for (const name of readdirSync(cacheRoot)) {
    if (join(cacheRoot, name) !== dir) rmSync(join(cacheRoot, name), { recursive: true, force: true });
  }
  return dist;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  ensureAccountServiceBuild().then(
    (dist) => console.log(dist),
    (error) => {
      console.error(String(error));
      process.exit(1);
    },
  );
}
