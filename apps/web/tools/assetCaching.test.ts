// @vitest-environment node
// The preview server's caching of the built interface: hashed assets are kept for good, everything else is asked
// for again on every load.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { preview, type PreviewServer } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { IMMUTABLE_CACHE_CONTROL, immutableAssetCaching, isHashedAsset } from "./assetCaching.ts";

let dist: string;

beforeAll(() => {
  dist = mkdtempSync(join(tmpdir(), "asset-caching-"));
  mkdirSync(join(dist, "assets", "nested"), { recursive: true });
  writeFileSync(join(dist, "index.html"), "<!doctype html><title>t</title>");
  writeFileSync(join(dist, "favicon.ico"), "icon");
  writeFileSync(join(dist, "assets", "index-DeXeDsXV.js"), "export const a = 1;");
  writeFileSync(join(dist, "assets", "nested", "font-B9CIFXIH.woff2"), "font");
  writeFileSync(join(dist, "assets", "name with space-abc.css"), "a{}");
});

afterAll(() => rmSync(dist, { recursive: true, force: true }));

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
  let site: PreviewServer;
  let base: string;

  beforeAll(async () => {
    site = await preview({
      configFile: false,
      root: dist,
      logLevel: "silent",
      plugins: [immutableAssetCaching()],
      build: { outDir: dist },
      preview: { host: "127.0.0.1", port: 0 },
    });
    const address = site.httpServer.address();
    if (!address || typeof address === "string") throw new Error("no port");
    base = `http://127.0.0.1:${address.port}`;
  });

  afterAll(async () => {
    await site?.close();
  });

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
