// A loopback stand-in of the account service's profile sound slot for tests: HEAD, GET, PUT and DELETE on
// "/v1/profile/sound" behind one bearer token, reporting the SHA-256 of the stored bytes (or a hash of its own).
import { createHash } from "node:crypto";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export interface SlotContent {
  soundId: string;
  name: string;
  mimeType: string;
  durationMs: number;
  sha256: string;
  version: number;
  bytes: Buffer;
}

export interface ProfileSoundSlot {
  readonly baseUrl: string;
  readonly token: string;
  readonly calls: string[];
  content: SlotContent | null;
  /** When set, HEAD leaves out "X-Sound-Sha256" (an older service, or a slot mid-write). */
  omitHeadSha: boolean;
  /** When set, the service reports this hash for every upload instead of the bytes' own. */
  reportedSha: string | null;
  /** Answers every request with this status while set. */
  failWith: number | null;
  close(): Promise<void>;
}

const readBody = (request: IncomingMessage): Promise<Buffer> =>
  new Promise((resolve) => {
    const chunks: Buffer[] = [];
    request.on("data", (chunk: Buffer) => chunks.push(chunk));
    request.on("end", () => resolve(Buffer.concat(chunks)));
  });

export async function startProfileSoundSlot(token = "slot-token"): Promise<ProfileSoundSlot> {
  const slot: Omit<ProfileSoundSlot, "baseUrl" | "close"> = { token, calls: [], content: null, omitHeadSha: false, reportedSha: null, failWith: null };
  const handle = async (request: IncomingMessage, response: ServerResponse) => {
    const body = await readBody(request);
    slot.calls.push(`${request.method} ${request.url}`);
    const cors = { "Access-Control-Allow-Origin": "*", "Access-Control-Expose-Headers": "*", "Access-Control-Allow-Headers": "*", "Access-Control-Allow-Methods": "*" };
    if (request.method === "OPTIONS") return void response.writeHead(204, cors).end();
    if (slot.failWith !== null) return void response.writeHead(slot.failWith, cors).end();
    if (request.url !== "/v1/profile/sound") return void response.writeHead(404, cors).end();
    if (request.headers.authorization !== `Bearer ${token}`) return void response.writeHead(401, cors).end();
    const content = slot.content;
    const headers = (stored: SlotContent) => ({
      ...cors,
      "Content-Type": stored.mimeType,
      "Content-Length": String(stored.bytes.byteLength),
      "X-Sound-Id": stored.soundId,
      "X-Sound-Version": String(stored.version),
      "X-Sound-Duration-Ms": String(stored.durationMs),
      "X-Sound-Name": encodeURIComponent(stored.name),
      ...(slot.omitHeadSha && request.method === "HEAD" ? {} : { "X-Sound-Sha256": stored.sha256 }),
    });
    switch (request.method) {
      case "HEAD":
      case "GET":
        if (!content) return void response.writeHead(404, cors).end();
        response.writeHead(200, headers(content));
        return void response.end(request.method === "GET" ? content.bytes : undefined);
      case "PUT": {
        const expected = Number(request.headers["x-sound-expected-version"] ?? "0");
        if (expected !== 0 && expected !== (content?.version ?? 0)) return void response.writeHead(409, cors).end();
        const name = String(request.headers["x-sound-name"] ?? "");
        slot.content = {
          soundId: String(request.headers["x-sound-id"] ?? ""),
          name: (() => {
            try {
              return decodeURIComponent(name);
            } catch {
              return name;
            }
          })(),
          mimeType: String(request.headers["content-type"] ?? "audio/wav"),
          durationMs: Number(request.headers["x-sound-duration-ms"] ?? "0"),
          sha256: slot.reportedSha ?? createHash("sha256").update(body).digest("hex"),
          version: (content?.version ?? 0) + 1,
          bytes: body,
        };
        response.writeHead(200, { ...cors, "Content-Type": "application/json" });
        return void response.end(JSON.stringify({ version: slot.content.version, sha256: slot.content.sha256, sizeBytes: body.byteLength }));
      }
      case "DELETE":
        slot.content = null;
        return void response.writeHead(204, cors).end();
      default:
        return void response.writeHead(405, cors).end();
    }
  };
  const server: Server = createServer((request, response) => void handle(request, response));
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const result = slot as ProfileSoundSlot;
  Object.assign(result, {
    baseUrl: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  });
  return result;
}
