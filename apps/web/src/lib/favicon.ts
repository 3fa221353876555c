// Favicons of linked sites come from a public favicon service: its icons live under `/s2/favicons`, asked by host
// (`domain`) and pixel size (`sz`). The build setting VITE_FAVICON_SERVICE_URL names another service base, and an
// empty value turns the icons off (callers then show their glyph).

export const DEFAULT_FAVICON_SERVICE_BASE = "https://www.google.com";

const configuredBase = (): string => {
  const value = (import.meta.env as Record<string, unknown> | undefined)?.["VITE_FAVICON_SERVICE_URL"];
  return (typeof value === "string" ? value : DEFAULT_FAVICON_SERVICE_BASE).trim().replace(/\/+$/, "");
};

/** The service base the page uses ("https://host", no trailing slash), or "" when icons are off. */
export const FAVICON_SERVICE_BASE = configuredBase();

/** The icon address of a host at `size` pixels, or null without a service or a host. */
const faviconUrlForHost = (host: string, size = 32, base = FAVICON_SERVICE_BASE): string | null => {
  if (!host || !base) return null;
  return `${base}/s2/favicons?domain=${encodeURIComponent(host)}&sz=${size}`;
};

/** The icon address of a web page's host, or null for anything that is not an HTTP or HTTPS address. */
export const faviconUrlForOrigin = (text: string, size = 32, base = FAVICON_SERVICE_BASE): string | null => {
  if (!text) return null;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || !url.host) return null;
  return faviconUrlForHost(url.host, size, base);
};
