// Paired clients with limited scopes, on both socket framings: each call answers its value or its refusal's
// message alike, so a hostile-client check runs once per framing.
import type { KavriServer } from "./harness.ts";
import { createPairingLink, exchangeCredential, issueTicket, ticketSocketUrl } from "./http.ts";
import { openSocket, type FrameReader } from "./socket.ts";

/** A call's outcome, alike on both framings: its value, or the refusal's message. */
export type Answer = { readonly ok: true; readonly value: unknown } | { readonly ok: false; readonly message: string };

export interface Client {
  readonly call: (method: string, params: unknown) => Promise<Answer>;
}

let serial = 0;

/** The interface framing: a ticket socket speaking Request and Exit frames. */
export const interfaceClient = async (server: KavriServer, token: string): Promise<Client> => {
  const socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, token)));
  return {
    call: async (tag, payload) => {
      const id = `paired-${++serial}`;
      socket.send({ _tag: "Request", id, tag, payload });
      for (;;) {
        const frame = await socket.nextJson(40_000);
        if (frame["_tag"] !== "Exit" || frame["requestId"] !== id) continue;
        const exit = frame["exit"] as
          | { _tag: "Success"; value: unknown }
          | { _tag: "Failure"; cause: Array<{ error?: { message?: string; detail?: string }; defect?: string }> };
        if (exit._tag === "Success") return { ok: true, value: exit.value };
        const cause = exit.cause[0];
        return { ok: false, message: cause?.error?.message ?? cause?.error?.detail ?? cause?.defect ?? JSON.stringify(exit) };
      }
    },
  };
};

/** The native framing: the token on the socket's address, call frames answered by result or error frames. */
export const nativeClient = async (server: KavriServer, token: string): Promise<Client> => {
  const socket: FrameReader = await openSocket(`${server.wsBase}/ws?protocol=1&token=${encodeURIComponent(token)}`);
  return {
    call: async (method, params) => {
      const id = ++serial;
      socket.send({ t: "call", id, method, params });
      for (;;) {
        const frame = await socket.nextJson(40_000);
        // A stream's items are passed over, as the interface framing's chunks are; its end answers null.
        if (frame["id"] !== id || frame["t"] === "item") continue;
        if (frame["t"] === "result") return { ok: true, value: frame["value"] };
        if (frame["t"] === "done") return { ok: true, value: null };
        return { ok: false, message: (frame["error"] as { message: string }).message };
      }
    },
  };
};

export const FRAMINGS = [
  ["interface", interfaceClient],
  ["native", nativeClient],
] as const;

export const READ = ["orchestration:read"];
export const OPERATE = ["orchestration:read", "orchestration:operate"];

export const pairedToken = async (server: KavriServer, scopes: ReadonlyArray<string>): Promise<string> => {
  const link = await createPairingLink(server, { scopes });
  return (await exchangeCredential(server, link.credential)).accessToken;
};

export const value = (answer: Answer): unknown => {
  if (!answer.ok) throw new Error(`call refused: ${answer.message}`);
  return answer.value;
};
export const refusal = (answer: Answer): string | undefined => (answer.ok ? undefined : answer.message);
