// The account service's one profile sound slot. Every call is best effort: a network error, a failing status or
// a malformed answer is "nothing", which callers ignore.

export interface ProfileSoundEndpoint {
  readonly baseUrl: string;
  readonly token: string;
  readonly fetch?: typeof fetch;
}

export interface RemoteProfileSoundMetadata {
  readonly soundId: string;
  readonly sha256: string;
  readonly version: number;
  readonly sizeBytes: number;
}

export interface RemoteProfileSound {
  readonly soundId: string;
  readonly sha256: string;
  readonly durationMs: number;
  readonly version: number;
  readonly name: string;
  readonly mimeType: string;
  readonly bytes: Uint8Array<ArrayBuffer>;
}

export interface ProfileSoundUploadResult {
  readonly version: number;
  readonly sha256: string;
  readonly sizeBytes: number;
}

export interface ProfileSoundUpload {
  readonly soundId: string;
  readonly name: string;
  readonly mimeType: string;
  readonly durationMs: number;
  readonly bytes: Uint8Array<ArrayBuffer>;
  readonly expectedVersion?: number;
}

const PATH = "/v1/profile/sound";

const call = async (endpoint: ProfileSoundEndpoint, init: RequestInit): Promise<Response | null> => {
  const doFetch = endpoint.fetch ?? ((input: RequestInfo | URL, options?: RequestInit) => fetch(input, options));
  try {
    const response = await doFetch(`${endpoint.baseUrl}${PATH}`, {
      ...init,
      headers: { ...(init.headers as Record<string, string> | undefined), Authorization: `Bearer ${endpoint.token}` },
    });
    return response.ok ? response : null;
  } catch {
    return null;
  }
};

const numberHeader = (headers: Headers, name: string): number => {
  const value = Number(headers.get(name) ?? "");
  return headers.get(name) !== null && Number.isFinite(value) ? value : 0;
};

const decodeName = (raw: string | null): string => {
  if (!raw) return "";
  try {
    return decodeURIComponent(raw);
  } catch {
    return "";
  }
};

/** Cheap enough to ask on every start; "no slot" and "could not ask" are alike. */
export async function headProfileSound(endpoint: ProfileSoundEndpoint): Promise<RemoteProfileSoundMetadata | null> {
  const response = await call(endpoint, { method: "HEAD" });
  const sha256 = response?.headers.get("X-Sound-Sha256") ?? "";
  if (!response || sha256 === "") return null;
  return {
    soundId: response.headers.get("X-Sound-Id") ?? "",
    sha256,
    version: numberHeader(response.headers, "X-Sound-Version"),
    sizeBytes: numberHeader(response.headers, "Content-Length"),
  };
}

export async function fetchProfileSound(endpoint: ProfileSoundEndpoint): Promise<RemoteProfileSound | null> {
  const response = await call(endpoint, { method: "GET" });
  if (!response) return null;
  let bytes: Uint8Array<ArrayBuffer>;
  try {
    bytes = new Uint8Array(await response.arrayBuffer());
  } catch {
    return null;
  }
  if (bytes.byteLength === 0) return null;
  const headers = response.headers;
  return {
    soundId: headers.get("X-Sound-Id") ?? "",
    sha256: headers.get("X-Sound-Sha256") ?? "",
    durationMs: numberHeader(headers, "X-Sound-Duration-Ms"),
    version: numberHeader(headers, "X-Sound-Version"),
    name: decodeName(headers.get("X-Sound-Name")),
    mimeType: headers.get("Content-Type") || "audio/wav",
    bytes,
  };
}

/** Expected version 0 replaces whatever the slot holds; every caller here sends 0. */
export async function uploadProfileSound(endpoint: ProfileSoundEndpoint, upload: ProfileSoundUpload): Promise<ProfileSoundUploadResult | null> {
  const response = await call(endpoint, {
    method: "PUT",
    body: upload.bytes,
    headers: {
      "Content-Type": upload.mimeType,
      "X-Sound-Id": upload.soundId,
      // percent-encoded so a non-ASCII file name survives a header
      "X-Sound-Name": encodeURIComponent(upload.name),
      "X-Sound-Duration-Ms": String(Math.round(upload.durationMs)),
      "X-Sound-Expected-Version": String(upload.expectedVersion ?? 0),
    },
  });
  if (!response) return null;
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    return null;
  }
  if (typeof body !== "object" || body === null || Array.isArray(body)) return null;
  const record = body as Record<string, unknown>;
  return {
    version: typeof record["version"] === "number" ? record["version"] : 0,
    sha256: typeof record["sha256"] === "string" ? record["sha256"] : "",
    sizeBytes: typeof record["sizeBytes"] === "number" ? record["sizeBytes"] : 0,
  };
}

/** Failures are ignored: the caller has already cleared the local slot. */
export async function deleteProfileSound(endpoint: ProfileSoundEndpoint): Promise<void> {
  await call(endpoint, { method: "DELETE" });
}
