// Favicons of linked sites come from a favicon service whose address is a build setting
// (VITE_FAVICON_SERVICE_URL); without one no URL is produced and callers show their glyph.

const serviceBase = (): string => (import.meta.env?.["VITE_FAVICON_SERVICE_URL"] as string | undefined) ?? "";

export const faviconUrlForOrigin = (text: string, size = 32, base = serviceBase()): string | null => {
  if (!text || !base) return null;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || !url.host) return null;
  const service = new URL(base);
  service.searchParams.set("domain", url.host);
  service.searchParams.set("sz", String(size));
  return service.href;
};
