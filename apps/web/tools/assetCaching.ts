// Caching of the built interface where Vite's preview server serves it (`scripts/run web`, the browser checks and
// benchmarks): every file under the build's asset folder carries its content's hash in its name, so a browser may
// keep it for good and a reload takes it from its cache without asking again. The entry page and the unhashed public
// files keep the server's default (revalidated on every load), so a new build is picked up by the next reload.
import { existsSync, statSync } from "node:fs";
import { join, normalize, resolve, sep } from "node:path";
import type { Plugin } from "vite";

export const IMMUTABLE_CACHE_CONTROL = "public, max-age=31536000, immutable";

/**
 * Whether `url` names a file that exists under `assetsDir` of `outDir`. Only existing files: an answer for a chunk a
 * newer build removed (a 404, or the entry page the server falls back to) must never be kept for good.
 */
export function isHashedAsset(outDir: string, assetsDir: string, url: string): boolean {
  const path = url.split(/[?#]/, 1)[0] ?? "";
  if (!path.startsWith(`/${assetsDir}/`)) return false;
  let decoded: string;
  try {
    decoded = decodeURIComponent(path);
  } catch {
    return false;
  }
  const root = normalize(join(outDir, assetsDir)) + sep;
  const file = normalize(join(outDir, decoded));
  if (!file.startsWith(root)) return false;
  return existsSync(file) && statSync(file).isFile();
}

/** The preview server answers the build's hashed assets with a cache lifetime of a year, marked immutable. */
export function immutableAssetCaching(): Plugin {
  return {
    name: "kavri-immutable-asset-caching",
    configurePreviewServer(server) {
      const { outDir, assetsDir } = server.config.build;
      // as the preview server finds its folder
      const dist = resolve(server.config.root, outDir);
      // Before the static file server: it keeps a Cache-Control header already set on the response.
      server.middlewares.use((request, response, next) => {
        if ((request.method === "GET" || request.method === "HEAD") && isHashedAsset(dist, assetsDir, request.url ?? "")) {
          response.setHeader("Cache-Control", IMMUTABLE_CACHE_CONTROL);
        }
        next();
      });
    },
  };
}
