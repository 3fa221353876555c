import { HttpApi, HttpApiSchema } from "@effect/platform";
import { Either, Schema } from "effect";
import { describe, expect, it } from "vitest";
import { ENVIRONMENT_HTTP_ERROR_STATUS, EnvironmentHttpCommonError, ThreadSnapshotUrlParams } from "./environmentHttp.ts";
import { EnvironmentHttpApi } from "./environmentHttpApi.ts";

const endpoints = (() => {
  const found: Array<{ group: string; name: string; method: string; path: string }> = [];
  HttpApi.reflect(EnvironmentHttpApi, {
    onGroup: () => {},
    onEndpoint: ({ group, endpoint }) =>
      found.push({ group: group.identifier, name: endpoint.name, method: endpoint.method, path: endpoint.path }),
  });
  return found;
})();

describe("environment HTTP API", () => {
  it("declares every route with its method and path", () => {
    expect(endpoints.map(({ group, name, method, path }) => `${group}.${name} ${method} ${path}`)).toEqual([
      "metadata.descriptor GET /.well-known/kavricode/environment",
      "auth.session GET /api/auth/session",
      "auth.token POST /oauth/token",
      "auth.webSocketTicket POST /api/auth/websocket-ticket",
      "auth.pairingCredential POST /api/auth/pairing-token",
      "auth.pairingLinks GET /api/auth/pairing-links",
      "auth.revokePairingLink POST /api/auth/pairing-links/revoke",
      "auth.clients GET /api/auth/clients",
      "auth.revokeClient POST /api/auth/clients/revoke",
      "auth.revokeOtherClients POST /api/auth/clients/revoke-others",
      "orchestration.snapshot GET /api/orchestration/snapshot",
      "orchestration.shellSnapshot GET /api/orchestration/shell",
      "orchestration.threadSnapshot GET /api/orchestration/threads/:threadId",
      "orchestration.dispatch POST /api/orchestration/dispatch",
    ]);
  });

  it.each([
    [{ turnLimit: 3 }, { turnLimit: "3" }],
    [{ beforeCursor: " c1 " }, { beforeCursor: "c1" }],
    [{}, {}],
  ])("encodes the thread window %j as %j", (window, query) => {
    expect(Schema.encodeUnknownSync(ThreadSnapshotUrlParams)(window)).toEqual(query);
  });

  it.each([[0], [1.5], [-2]])("refuses a turn limit of %j before sending", (turnLimit) => {
    expect(Either.isLeft(Schema.encodeUnknownEither(ThreadSnapshotUrlParams)({ turnLimit }))).toBe(true);
  });

  it("sends each failure body with its status", () => {
    const statuses = Object.fromEntries(
      EnvironmentHttpCommonError.members.map((member) => [member.identifier, HttpApiSchema.getStatusError(member)]),
    );
    expect(statuses).toEqual(ENVIRONMENT_HTTP_ERROR_STATUS);
    expect(ENVIRONMENT_HTTP_ERROR_STATUS).toMatchObject({
      EnvironmentRequestInvalidError: 400,
      EnvironmentAuthInvalidError: 401,
      EnvironmentScopeRequiredError: 403,
      EnvironmentResourceNotFoundError: 404,
      EnvironmentInternalError: 500,
    });
  });
});
