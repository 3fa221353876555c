// Caching of the built interface where Vite's preview server serves it (`scripts/run web`, the browser checks and
// benchmarks): every file under the build's asset folder carries its content's hash in its name, so a browser may
// keep it for good and a reload takes it from its cache without asking again. The entry page and the unhashed public
// files keep the server's default (revalidated on every load), so a new build is picked up by the next reload.
//
// The build also writes a gzip copy beside each text asset, which the preview server sends as it is: compressing the
// 2 MB main chunk on every request took the server 75-95 ms, and over 200 ms while the page's own processors were
// busy, all of it before a cold open could start the script.
import { existsSync, readFileSync, statSync } from "node:fs";
import { writeFile } from "node:fs/promises";
import { extname, join, normalize, resolve, sep } from "node:path";
import { promisify } from "node:util";
import { constants, gzip } from "node:zlib";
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

/** The text assets that get a gzip copy, with the type they are sent as (the static file server's own). */
const COMPRESSED_TYPES: Readonly<Record<string, string>> = {
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".json": "application/json",
  ".wasm": "application/wasm",
};
// Below this a copy saves less than the header it costs.
const MIN_COMPRESSED_BYTES = 1024;
const gzipped = promisify(gzip);

/** Whether an Accept-Encoding header takes gzip (by name or `*`, with a weight above zero). */
export function acceptsGzip(header: string | ReadonlyArray<string> | undefined): boolean {
  const text = typeof header === "string" ? header : (header ?? []).join(",");
  return text.split(",").some((part) => {
    const [coding = "", ...parameters] = part.split(";").map((piece) => piece.trim().toLowerCase());
    if (coding !== "gzip" && coding !== "*") return false;
    const weight = parameters.find((parameter) => parameter.startsWith("q="));
    return weight === undefined || Number(weight.slice(2)) > 0;
  });
}

/** Whether a request's Origin header (absent on a plain navigation or fetch) names the server it was sent to. */
export function sameOrigin(origin: string | undefined, host: string | undefined): boolean {
  if (origin === undefined) return true;
  try {
    return host !== undefined && new URL(origin).host === host.toLowerCase();
  } catch {
    return false;
  }
}

/**
 * The build's assets as Vite's preview server sends them. The build writes `<file>.gz` beside each text asset. The
 * server answers a hashed asset with a year's lifetime, marked immutable, and a request for one that takes gzip with
 * its copy as it is; everything else (the entry page, public files, requests that do not take gzip or come from
 * another origin, files without a copy) goes to the server as before, which compresses as it sends.
 */
export function builtAssets(): Plugin {
  let assetsDir = "";
  return {
    name: "kavri-built-assets",
    configResolved(config) {
      assetsDir = config.build.assetsDir;
    },
    async writeBundle(options, bundle) {
      const dir = options.dir;
      if (dir === undefined) return;
      await Promise.all(
        Object.entries(bundle).map(async ([name, output]) => {
          if (!name.startsWith(`${assetsDir}/`) || COMPRESSED_TYPES[extname(name)] === undefined) return;
          // as written: the chunk's code or the asset's bytes, not read back from the folder
          const body = output.type === "chunk" ? output.code : output.source;
          if (Buffer.byteLength(body) < MIN_COMPRESSED_BYTES) return;
          await writeFile(join(dir, `${name}.gz`), await gzipped(body, { level: constants.Z_BEST_COMPRESSION }));
        }),
      );
    },
    configurePreviewServer(server) {
      const { outDir, assetsDir: assets } = server.config.build;
      // as the preview server finds its folder
      const dist = resolve(server.config.root, outDir);
      // Hashed names never change content, so each copy is read once.
      const copies = new Map<string, Buffer | null>();
      const copyOf = (file: string) => {
        if (!copies.has(file)) copies.set(file, existsSync(`${file}.gz`) ? readFileSync(`${file}.gz`) : null);
        return copies.get(file)!;
      };
      // Before the static file server and its compression: the server keeps a Cache-Control header already set on
      // the response, and a copy sent here is not compressed again.
      server.middlewares.use((request, response, next) => {
        const url = request.url ?? "";
        if ((request.method !== "GET" && request.method !== "HEAD") || !isHashedAsset(dist, assets, url)) return next();
        response.setHeader("Cache-Control", IMMUTABLE_CACHE_CONTROL);
        // A request from another origin goes through the server's own cross-origin rules. The page's own module
        // scripts carry an Origin too (they are fetched in CORS mode): theirs names this server.
        if (!acceptsGzip(request.headers["accept-encoding"]) || !sameOrigin(request.headers.origin, request.headers.host)) return next();
        const file = normalize(join(dist, decodeURIComponent(url.split(/[?#]/, 1)[0]!)));
        const type = COMPRESSED_TYPES[extname(file)];
        const body = type === undefined ? null : copyOf(file);
        if (body === null) return next();
        response.statusCode = 200;
        response.setHeader("Content-Type", type!);
        response.setHeader("Content-Encoding", "gzip");
        response.setHeader("Vary", "Accept-Encoding");
        response.setHeader("Content-Length", body.length);
        response.end(request.method === "HEAD" ? undefined : body);
      });
    },
  };
}
