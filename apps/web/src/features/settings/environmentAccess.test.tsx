import { Atom, Registry, Result } from "@effect-atom/atom";
import { cleanup, render } from "@solidjs/testing-library";
import type { Accessor } from "solid-js";
import { afterEach, expect, it } from "vitest";
import { AppAtomRegistryProvider } from "../../lib/atomRegistry.tsx";
import { AppAtomsProvider } from "../../state/appAtomsContext.tsx";
import { createOperateAccess } from "./environmentAccess.ts";
import type { ProviderOperateAccess } from "./providers/providerSettingsPage.logic.ts";

afterEach(cleanup);

const paired = { authenticated: true, scopes: ["orchestration:read", "orchestration:operate"], expiresAt: "2027-01-01T00:00:00.000Z" };

it.each([
  ["a paired session may operate", Result.success(paired), false, "granted"],
  ["a paired session may not make owner-only changes", Result.success(paired), true, "denied"],
  ["a session without the operate scope may not", Result.success({ ...paired, scopes: ["orchestration:read"] }), false, "denied"],
  ["a check still on its way waits", Result.initial(true), false, "pending"],
  ["a failed check leaves the server to refuse", Result.fail(new Error("offline")), true, "granted"],
] as const)("%s, by the app's own session values", (_name, answer, ownerOnly, expected) => {
  const asked: string[] = [];
  const environmentSession = {
    sessionStateAtom: (environmentId: string) => {
      asked.push(environmentId);
      return Atom.make(answer as Result.Result<unknown, unknown>);
    },
  };
  let access!: Accessor<ProviderOperateAccess>;
  const View = () => {
    access = createOperateAccess(() => "remote", () => false, ownerOnly);
    return null;
  };
  render(() => (
    <AppAtomRegistryProvider registry={Registry.make()}>
      <AppAtomsProvider atoms={{ environmentSession } as never}>
        <View />
      </AppAtomsProvider>
    </AppAtomRegistryProvider>
  ));
  expect(access()).toBe(expected);
  expect(asked).toEqual(["remote"]);
});
