// @vitest-environment node
// The preview server's caching of the built interface: hashed assets are kept for good, everything else is asked
// for again on every load; text assets go out as the gzip copy the build wrote beside them.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { request as httpRequest } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { gunzipSync, gzipSync } from "node:zlib";
import { build, preview, type PreviewServer } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { acceptsGzip, builtAssets, IMMUTABLE_CACHE_CONTROL, isHashedAsset } from "./assetCaching.ts";

// A module large enough to be worth a compressed copy.
const LARGE_MODULE = `export const words = ${JSON.stringify(Array.from({ length: 400 }, (_, index) => `word-${index}`))};\n`;

let dist: string;
// One preview server over the fixture build, with the plugin as the product's config has it.
let site: PreviewServer;
let base: string;

beforeAll(async () => {
  dist = mkdtempSync(join(tmpdir(), "asset-caching-"));
  mkdirSync(join(dist, "assets", "nested"), { recursive: true });
  writeFileSync(join(dist, "index.html"), "<!doctype html><title>t</title>");
  writeFileSync(join(dist, "favicon.ico"), "icon");
  writeFileSync(join(dist, "assets", "index-DeXeDsXV.js"), "export const a = 1;");
  writeFileSync(join(dist, "assets", "nested", "font-B9CIFXIH.woff2"), "font");
  writeFileSync(join(dist, "assets", "name with space-abc.css"), "a{}");
  writeFileSync(join(dist, "assets", "large-Bq3kZ8aP.js"), LARGE_MODULE);
  // at a level of its own, so the answer is told apart from one the server compressed as it sent
  writeFileSync(join(dist, "assets", "large-Bq3kZ8aP.js.gz"), gzipSync(LARGE_MODULE, { level: 1 }));
  site = await preview({
    configFile: false,
    root: dist,
    logLevel: "silent",
    plugins: [builtAssets()],
    build: { outDir: dist },
    preview: { host: "127.0.0.1", port: 0 },
  });
  const address = site.httpServer.address();
  if (!address || typeof address === "string") throw new Error("no port");
  base = `http://127.0.0.1:${address.port}`;
});

afterAll(async () => {
  await site?.close();
  rmSync(dist, { recursive: true, force: true });
});

describe("isHashedAsset", () => {
  it.each([
    ["/assets/index-DeXeDsXV.js", true],
    ["/assets/index-DeXeDsXV.js?import", true],
    ["/assets/nested/font-B9CIFXIH.woff2", true],
    ["/assets/name%20with%20space-abc.css", true],
    // not in the build (a chunk of another build): the answer is a 404 or the entry page
    ["/assets/index-Gone1234.js", false],
    ["/assets/", false],
    ["/assets/nested", false],
    ["/index.html", false],
    ["/", false],
    ["/favicon.ico", false],
    // out of the asset folder through the path
    ["/assets/../index.html", false],
    ["/assets/%2e%2e/index.html", false],
    ["/assets/%E0%A4%A.js", false],
  ])("%s: %s", (url, hashed) => {
    expect(isHashedAsset(dist, "assets", url)).toBe(hashed);
  });
});

describe("the preview server", () => {
  it("answers a hashed asset with a year's lifetime, marked immutable, and its content", async () => {
    const response = await fetch(`${base}/assets/index-DeXeDsXV.js`);
    expect(response.status).toBe(200);
    expect(response.headers.get("cache-control")).toBe(IMMUTABLE_CACHE_CONTROL);
    expect(await response.text()).toBe("export const a = 1;");
  });

  it("keeps the entry page, public files and unknown assets revalidated", async () => {
    for (const path of ["/", "/index.html", "/favicon.ico", "/assets/index-Gone1234.js", "/some/route"]) {
      const response = await fetch(`${base}${path}`);
      expect(response.headers.get("cache-control"), path).not.toBe(IMMUTABLE_CACHE_CONTROL);
      await response.arrayBuffer();
    }
    const page = await fetch(`${base}/`);
    expect(page.headers.get("cache-control")).toBe("no-cache");
    expect(await page.text()).toContain("<title>t</title>");
  });
});

/** A GET as a browser sends it, with the body as it came over the wire (not decoded). */
const rawGet = (url: string, headers: Record<string, string>) =>
  new Promise<{ status: number; headers: Record<string, string | string[] | undefined>; body: Buffer }>((resolvePromise, reject) => {
    const sent = httpRequest(url, { headers }, (response) => {
      const chunks: Buffer[] = [];
      response.on("data", (chunk: Buffer) => chunks.push(chunk));
      response.on("end", () => resolvePromise({ status: response.statusCode ?? 0, headers: response.headers, body: Buffer.concat(chunks) }));
      response.on("error", reject);
    });
    sent.on("error", reject);
    sent.end();
  });

describe("acceptsGzip", () => {
  it.each([
    ["gzip, deflate, br", true],
    ["br;q=1.0, gzip;q=0.8", true],
    ["*", true],
    ["GZIP", true],
    ["gzip;q=0", false],
    ["gzip;q=0.0, br", false],
    ["identity", false],
    ["deflate, br", false],
    ["", false],
  ])("%j: %s", (header, accepted) => {
    expect(acceptsGzip(header)).toBe(accepted);
  });
});

describe("the preview server's gzip copies", () => {
  // a module script of the page's own is fetched in CORS mode, with the page's origin
  it.each([
    ["a plain request", {}],
    ["a module script of the page's own", { origin: "same" }],
  ])("sends the build's gzip copy as it is to a browser that takes gzip, kept for good: %s", async (_, extra: { origin?: string }) => {
    const copy = readFileSync(join(dist, "assets", "large-Bq3kZ8aP.js.gz"));
    const origin = extra.origin === undefined ? {} : { origin: base };
    const response = await rawGet(`${base}/assets/large-Bq3kZ8aP.js`, { "accept-encoding": "gzip, deflate, br", ...origin });
    expect(response.status).toBe(200);
    expect(response.headers["content-encoding"]).toBe("gzip");
    expect(response.headers["content-type"]).toBe("text/javascript");
    expect(response.headers["cache-control"]).toBe(IMMUTABLE_CACHE_CONTROL);
    expect(response.headers["vary"]).toContain("Accept-Encoding");
    expect(response.body.equals(copy)).toBe(true);
    expect(gunzipSync(response.body).toString()).toBe(LARGE_MODULE);
  });

  it("sends the file itself where gzip is refused, and leaves files without a copy and other origins to the server", async () => {
    const plain = await rawGet(`${base}/assets/large-Bq3kZ8aP.js`, { "accept-encoding": "identity" });
    expect(plain.headers["content-encoding"]).toBeUndefined();
    expect(plain.body.toString()).toBe(LARGE_MODULE);
    const small = await rawGet(`${base}/assets/index-DeXeDsXV.js`, { "accept-encoding": "gzip" });
    expect(small.status).toBe(200);
    expect(small.body.toString()).toBe("export const a = 1;");
    const crossOrigin = await rawGet(`${base}/assets/large-Bq3kZ8aP.js`, { "accept-encoding": "gzip", origin: "http://elsewhere.test" });
    expect(crossOrigin.status).toBe(200);
    expect(crossOrigin.body.equals(readFileSync(join(dist, "assets", "large-Bq3kZ8aP.js.gz")))).toBe(false);
    const gone = await rawGet(`${base}/assets/index-Gone1234.js`, { "accept-encoding": "gzip" });
    expect(gone.headers["cache-control"]).not.toBe(IMMUTABLE_CACHE_CONTROL);
  });
});

describe("a build", () => {
  it("writes a gzip copy beside each text asset worth one", async () => {
    const root = mkdtempSync(join(tmpdir(), "asset-build-"));
    try {
      writeFileSync(join(root, "index.html"), '<!doctype html><script type="module" src="/main.js"></script>');
      writeFileSync(join(root, "main.js"), `${LARGE_MODULE}document.title = words.join(" ");\n`);
      const outDir = join(root, "out");
      await build({ configFile: false, root, logLevel: "silent", plugins: [builtAssets()], build: { outDir, minify: false } });
      const assets = readdirSync(join(outDir, "assets"));
      const scripts = assets.filter((name) => name.endsWith(".js"));
      expect(scripts).toHaveLength(1);
      const script = join(outDir, "assets", scripts[0]!);
      expect(gunzipSync(readFileSync(`${script}.gz`)).equals(readFileSync(script))).toBe(true);
      expect(statSync(`${script}.gz`).size).toBeLessThan(statSync(script).size);
      // the entry page is not an asset: it is revalidated and small
      expect(assets.some((name) => name.startsWith("index") && name.endsWith(".html.gz"))).toBe(false);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });
});
