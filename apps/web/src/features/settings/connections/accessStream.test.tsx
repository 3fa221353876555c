import { Atom, Registry, Result } from "@effect-atom/atom";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it } from "vitest";
import { AppAtomRegistryProvider } from "../../../lib/atomRegistry.tsx";
import type { AppAtomSets } from "../../../state/appAtoms.ts";
import { AppAtomsProvider } from "../../../state/appAtomsContext.tsx";
import { createAccessLists, type AccessLists } from "./accessStream.ts";

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

// An access stream that has sent nothing yet.
const silentStream = Atom.make(Result.initial(true));
const atoms = { authEnvironment: { accessChanges: () => silentStream } } as unknown as AppAtomSets;

const settle = () => new Promise<void>((done) => setTimeout(done, 0));

describe("createAccessLists", () => {
  it("shows the lists read once over HTTP until the stream's first snapshot, and stays pending without them", async () => {
    const link = { id: "l1", credential: "CODE", scopes: ["orchestration:read"], subject: "owner", createdAt: "2026-01-01T00:00:00.000Z", expiresAt: "2126-01-01T00:00:00.000Z" };
    let read: (() => AccessLists) | undefined;
    let failing: (() => AccessLists) | undefined;
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(
      () => (
        <AppAtomRegistryProvider registry={Registry.make()}>
          <AppAtomsProvider atoms={atoms}>
          {(() => {
            read = createAccessLists(() => "env", async () => ({ links: [link], sessions: [] }));
            failing = createAccessLists(() => "env", () => Promise.reject(new Error("Primary environment request failed during list-pairing-links (HTTP 403).")));
            return null;
          })()}
          </AppAtomsProvider>
        </AppAtomRegistryProvider>
      ),
      host,
    );
    expect(read!()).toMatchObject({ pending: true, links: [] });
    await settle();
    await settle();
    expect(read!()).toMatchObject({ pending: false, links: [link], sessions: [] });
    expect(failing!()).toMatchObject({ pending: true, links: [], sessions: [] });
  });
});
