// Pairing end to end: a link made by the owner, the token exchange, a session socket that changes the read model,
// a session without the operate scope refused on both framings, and a session that may see the links seeing
// none it could not have made itself.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { projectCreate, threadCreate } from "./commands.ts";
import { cleanupKavri, makeStateDir, startKavri, type KavriServer } from "./harness.ts";
import { call, createPairingLink, exchangeCredential, fetchShell, issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket } from "./socket.ts";

let server: KavriServer;

beforeAll(async () => {
  server = await startKavri();
});
afterAll(async () => {
  await closeAllSockets();
  await cleanupKavri();
});

const DEFAULT_SCOPES = "orchestration:read orchestration:operate terminal:operate review:write relay:read";
const MISSING_OPERATE = "The authenticated token is missing required scope: orchestration:operate";

describe("pairing", () => {
  it("lets a paired session dispatch commands that its shell snapshot then shows", async () => {
    const link = await createPairingLink(server, { label: "E2E device" });
    const session = await exchangeCredential(server, link.credential, { client_label: "ignored", client_os: "linux" });
    expect(session.scope).toBe(DEFAULT_SCOPES);
    expect(session.raw).toMatchObject({ expires_in: 2592000, token_type: "Bearer" });
    expect(session.accessToken).not.toBe(server.ownerToken);

    // The credential is good for one exchange only.
    const again = await call(server, "POST", "/oauth/token", {
      form: {
        grant_type: "urn:ietf:params:oauth:grant-type:token-exchange",
        subject_token: link.credential,
        subject_token_type: "urn:zq:params:oauth:token-type:environment-bootstrap",
      },
    });
    expect(again.status).toBe(401);
    expect(JSON.parse(again.text)).toMatchObject({ _tag: "EnvironmentAuthInvalidError", reason: "invalid_credential" });

    const socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, session.accessToken)));
    const project = projectCreate(await makeStateDir(), "Paired project");
    const thread = threadCreate(project.projectId, "Paired thread");
    const sequences: Array<number> = [];
    for (const [id, command] of [
      ["p", project.command],
      ["t", thread.command],
    ] as const) {
      const frame = JSON.parse(
        await socket.exchange({ _tag: "Request", id, tag: "orchestration.dispatchCommand", payload: command }),
      ) as { exit: { _tag: string; value: { sequence: number } }; requestId: string };
      expect(frame.requestId).toBe(id);
      expect(frame.exit._tag).toBe("Success");
      sequences.push(frame.exit.value.sequence);
    }
    expect(sequences[1]).toBeGreaterThan(sequences[0]!);

    const shell = await fetchShell(server, session.accessToken);
    expect(shell.projects.find((entry) => entry.id === project.projectId)).toMatchObject({ title: "Paired project" });
    expect(shell.threads.find((entry) => entry.id === thread.threadId)).toMatchObject({
      projectId: project.projectId,
      title: "Paired thread",
    });
    await socket.close();
  });

  it("refuses orchestration commands to a session that holds only terminal:operate, on both framings", async () => {
    const link = await createPairingLink(server, { scopes: ["terminal:operate"] });
    const session = await exchangeCredential(server, link.credential);
    expect(session.scope).toBe("terminal:operate");
    const project = projectCreate(await makeStateDir());

    const ui = await openSocket(ticketSocketUrl(server, await issueTicket(server, session.accessToken)));
    expect(
      await ui.exchange({ _tag: "Request", id: "9", tag: "orchestration.dispatchCommand", payload: project.command }),
    ).toBe(
      '{"_tag":"Exit","exit":{"_tag":"Failure","cause":[{"_tag":"Fail","error":{"_tag":"EnvironmentAuthorizationError",' +
        `"message":"${MISSING_OPERATE}","requiredScope":"orchestration:operate"}}]},"requestId":"9"}`,
    );
    await ui.close();

    const native = await openSocket(`${server.wsBase}/ws`, {
      authorization: `Bearer ${session.accessToken}`,
      "x-kavri-protocol": "1",
    });
    expect(await native.exchange({ t: "call", id: 4, method: "orchestration.dispatchCommand", params: project.command })).toBe(
      // The native error sentence ends with a period; the interface's authorization record has none.
      `{"t":"error","id":4,"error":{"code":"forbidden","message":"${MISSING_OPERATE}.",` +
        '"details":{"requiredScope":"orchestration:operate"}}}',
    );
    await native.close();

    // Nothing reached the read model, and the session may not even read it.
    const owner = await fetchShell(server, server.ownerToken);
    expect(owner.projects.map((entry) => entry.id)).not.toContain(project.projectId);
    const read = await call(server, "GET", "/api/orchestration/shell", { token: session.accessToken });
    expect(read.status).toBe(403);
    expect(JSON.parse(read.text)).toMatchObject({ requiredScope: "orchestration:read" });
  });

  it("shows a session only the links whose scopes it holds, on the route and in its access snapshots", async () => {
    // The owner's link for a new device with the standard scopes, unused, and a session that may see links.
    const standard = await createPairingLink(server, { label: "phone" });
    const admin = await exchangeCredential(server, (await createPairingLink(server, { scopes: ["orchestration:read", "access:read"] })).credential);
    const own = await createPairingLink(server, { scopes: ["orchestration:read"] });
    const linkIds = (links: Array<{ id: string }>) => links.map((link) => link.id);

    const listed = await call(server, "GET", "/api/auth/pairing-links", { token: admin.accessToken });
    expect(listed.status).toBe(200);
    const seen = JSON.parse(listed.text) as Array<{ id: string; credential: string }>;
    expect(linkIds(seen)).toContain(own.id);
    expect(linkIds(seen)).not.toContain(standard.id);
    expect(listed.text).not.toContain(standard.credential);
    const ownersList = await call(server, "GET", "/api/auth/pairing-links", { token: server.ownerToken });
    expect(linkIds(JSON.parse(ownersList.text) as Array<{ id: string }>)).toEqual(expect.arrayContaining([standard.id, own.id]));

    const ui = await openSocket(ticketSocketUrl(server, await issueTicket(server, admin.accessToken)));
    ui.send({ _tag: "Request", id: "1", tag: "subscribeAuthAccess", payload: {} });
    const chunk = await ui.nextJson();
    const snapshot = (chunk["values"] as Array<{ payload: { pairingLinks: Array<{ id: string }> } }>)[0]!.payload;
    expect(linkIds(snapshot.pairingLinks)).toContain(own.id);
    expect(linkIds(snapshot.pairingLinks)).not.toContain(standard.id);
    expect(JSON.stringify(chunk)).not.toContain(standard.credential);
    await ui.close();
    // The standard link is still there to be used by its device.
    expect((await exchangeCredential(server, standard.credential)).scope).toBe(DEFAULT_SCOPES);
  });

  it("lets only the owner revoke the session of the owner's own desktop over SSH", async () => {
    const own = await startKavri();
    // What the SSH bootstrap asks for with the machine's own token.
    const minted = await call(own, "POST", "/api/auth/pairing-token", {
      token: own.ownerToken,
      json: { label: "KavriCode desktop over SSH", ownerDevice: true },
    });
    expect(minted.status, minted.text).toBe(200);
    const desktop = await exchangeCredential(own, (JSON.parse(minted.text) as { credential: string }).credential);
    const admin = await exchangeCredential(own, (await createPairingLink(own, { scopes: ["access:read", "access:write"] })).credential);
    await exchangeCredential(own, (await createPairingLink(own, { label: "phone" })).credential);
    const clients = JSON.parse((await call(own, "GET", "/api/auth/clients", { token: admin.accessToken })).text) as Array<{
      sessionId: string;
      client: { label?: string };
    }>;
    const desktopId = clients.find((client) => client.client.label === "KavriCode desktop over SSH")!.sessionId;
    const authenticated = async (token: string) =>
      (JSON.parse((await call(own, "GET", "/api/auth/session", { token })).text) as { authenticated: boolean }).authenticated;

    const refused = await call(own, "POST", "/api/auth/clients/revoke", { token: admin.accessToken, json: { sessionId: desktopId } });
    expect(refused.status).toBe(403);
    expect(JSON.parse(refused.text)).toMatchObject({ _tag: "EnvironmentOperationForbiddenError", reason: "owner_session_revoke_not_allowed" });
    // Revoking every other session takes the phone only.
    const others = await call(own, "POST", "/api/auth/clients/revoke-others", { token: admin.accessToken });
    expect(JSON.parse(others.text)).toEqual({ revokedCount: 1 });
    expect(await authenticated(desktop.accessToken)).toBe(true);

    const byOwner = await call(own, "POST", "/api/auth/clients/revoke", { token: own.ownerToken, json: { sessionId: desktopId } });
    expect(JSON.parse(byOwner.text)).toEqual({ revoked: true, sessionId: desktopId });
    expect(await authenticated(desktop.accessToken)).toBe(false);
  });
});
