import { PREVIEW_VIEWPORT_PRESET_IDS, type PreviewViewportSetting } from "@kavri/contracts";
import { Data, Either } from "effect";

const LOOPBACK_HOSTS = new Set(["localhost", "127.0.0.1", "0.0.0.0", "::1", "[::1]"]);

export const isLoopbackHost = (host: string): boolean => LOOPBACK_HOSTS.has(host);

export const isPreviewableUrl = (text: string): boolean => {
  try {
    const url = new URL(text);
    return (url.protocol === "http:" || url.protocol === "https:") && isLoopbackHost(url.hostname);
  } catch {
    return false;
  }
};

export class PreviewUrlNormalizationError extends Data.TaggedError("PreviewUrlNormalizationError")<{
  readonly inputLength: number;
  readonly reason: "empty" | "parse" | "unsupported-protocol";
  readonly protocol?: string;
  readonly cause?: unknown;
}> {
  override get message(): string {
    const protocol = this.protocol ? `: ${this.protocol}` : "";
    return `Invalid preview URL (${this.reason}${protocol}; input length ${this.inputLength}).`;
  }
}

const LOCAL_ADDRESS = /^(localhost|127\.0\.0\.1|0\.0\.0\.0|\[::1\]|\[::\])(:|\/|$)/i;
const LEADING_SCHEME = /^([A-Za-z][A-Za-z0-9+.-]*):/;

export const normalizePreviewUrl = (input: string): Either.Either<string, PreviewUrlNormalizationError> => {
  const inputLength = input.length;
  const trimmed = input.trim();
  if (trimmed === "") return Either.left(new PreviewUrlNormalizationError({ inputLength, reason: "empty" }));
  const candidate = trimmed.includes("://") ? trimmed : `${LOCAL_ADDRESS.test(trimmed) ? "http" : "https"}://${trimmed}`;
  let url: URL;
  try {
    url = new URL(candidate);
  } catch (cause) {
    const scheme = LEADING_SCHEME.exec(candidate)?.[1];
    return Either.left(
      new PreviewUrlNormalizationError({
        inputLength,
        reason: "parse",
        cause,
        ...(scheme ? { protocol: `${scheme.toLowerCase()}:` } : {}),
      }),
    );
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") {
    return Either.left(
      new PreviewUrlNormalizationError({ inputLength, reason: "unsupported-protocol", protocol: url.protocol }),
    );
  }
  return Either.right(url.href);
};

export interface PreviewViewportPreset {
  readonly id: (typeof PREVIEW_VIEWPORT_PRESET_IDS)[number];
  readonly label: string;
  readonly category: "Phone" | "Tablet";
  readonly detail: string;
  readonly width: number;
  readonly height: number;
}

const PRESET_TABLE: Record<string, readonly [string, "Phone" | "Tablet", number, number]> = {
  "iphone-se": ["iPhone SE", "Phone", 375, 667],
  "iphone-xr": ["iPhone XR", "Phone", 414, 896],
  "iphone-12-pro": ["iPhone 12 Pro", "Phone", 390, 844],
  "iphone-14-pro-max": ["iPhone 14 Pro Max", "Phone", 430, 932],
  "pixel-7": ["Pixel 7", "Phone", 412, 915],
  "samsung-galaxy-s8-plus": ["Samsung Galaxy S8+", "Phone", 360, 740],
  "samsung-galaxy-s20-ultra": ["Samsung Galaxy S20 Ultra", "Phone", 412, 915],
  "ipad-mini": ["iPad Mini", "Tablet", 768, 1024],
  "ipad-air": ["iPad Air", "Tablet", 820, 1180],
  "ipad-pro": ["iPad Pro", "Tablet", 1024, 1366],
  "surface-pro-7": ["Surface Pro 7", "Tablet", 912, 1368],
  "surface-duo": ["Surface Duo", "Phone", 540, 720],
  "galaxy-z-fold-5": ["Galaxy Z Fold 5", "Phone", 344, 882],
  "asus-zenbook-fold": ["Asus Zenbook Fold", "Tablet", 853, 1280],
  "samsung-galaxy-a51-71": ["Samsung Galaxy A51/71", "Phone", 412, 914],
  "nest-hub": ["Nest Hub", "Tablet", 1024, 600],
  "nest-hub-max": ["Nest Hub Max", "Tablet", 1280, 800],
};

export const PREVIEW_VIEWPORT_PRESETS: ReadonlyArray<PreviewViewportPreset> = PREVIEW_VIEWPORT_PRESET_IDS.flatMap((id) => {
  const row = PRESET_TABLE[id];
  if (!row) return [];
  const [label, category, width, height] = row;
  return [{ id, label, category, detail: `${width} × ${height}`, width, height }];
});

export interface PreviewResizeRequest {
  readonly mode: "fill" | "freeform" | "preset";
  readonly preset?: string;
  readonly width?: number;
  readonly height?: number;
  readonly orientation?: "portrait" | "landscape";
}

export const resolvePreviewViewport = (request: PreviewResizeRequest): Either.Either<PreviewViewportSetting, Error> => {
  if (request.mode === "fill") return Either.right({ _tag: "fill" });
  if (request.mode === "preset" && request.preset !== undefined) {
    const preset = PREVIEW_VIEWPORT_PRESETS.find((item) => item.id === request.preset);
    if (!preset) return Either.left(new Error(`Unknown preview viewport preset: ${request.preset}`));
    const portrait = preset.height >= preset.width;
    const swap =
      (request.orientation === "landscape" && portrait) || (request.orientation === "portrait" && !portrait);
    const [width, height] = swap ? [preset.height, preset.width] : [preset.width, preset.height];
    return Either.right({ _tag: "preset", width, height, presetId: preset.id } as PreviewViewportSetting);
  }
  if (request.width === undefined || request.height === undefined) {
    return Either.left(new Error("Custom preview viewport requires width and height"));
  }
  return Either.right({ _tag: "freeform", width: request.width, height: request.height } as PreviewViewportSetting);
};

const IMAGE_EXTENSIONS = [".avif", ".gif", ".ico", ".jpeg", ".jpg", ".png", ".svg", ".webp"];

export const isWorkspaceImagePreviewPath = (path: string): boolean => {
  const cut = path.split(/[?#]/, 1)[0]!.toLowerCase();
  return IMAGE_EXTENSIONS.some((extension) => cut.endsWith(extension));
};

export const PROJECT_FAVICON_FALLBACK_MARKER = "project-favicon-missing";
// Relative favicon addresses are read against a host that never resolves.
const PLACEHOLDER_BASE = "https://favicon.invalid/";

const lastPathSegment = (address: string): string | undefined => {
  try {
    const path = new URL(address, PLACEHOLDER_BASE).pathname;
    return path.slice(path.lastIndexOf("/") + 1);
  } catch {
    return undefined;
  }
};

export const getProjectFaviconCacheKey = (environmentId: string, workspaceRoot: string, faviconUrl: string): string =>
  JSON.stringify([environmentId, workspaceRoot, lastPathSegment(faviconUrl) ?? faviconUrl]);

export const isProjectFaviconFallbackUrl = (faviconUrl: string | null | undefined): boolean =>
  !!faviconUrl && lastPathSegment(faviconUrl) === PROJECT_FAVICON_FALLBACK_MARKER;
