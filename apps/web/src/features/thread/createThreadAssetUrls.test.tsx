import { Atom, Registry, Result } from "@effect-atom/atom";
import { createSignal, type Accessor } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, expect, it } from "vitest";
import { AppAtomRegistryProvider } from "../../lib/atomRegistry.tsx";
import { createThreadAssetUrls } from "./createThreadAssetUrls.ts";
import type { AssetResource } from "../timeline/createThreadTimeline.ts";

let dispose: (() => void) | undefined;
afterEach(() => dispose?.());

/** Each environment's prepared connection, as the session values give it; an unknown one has none. */
const sessionOver = (prepared: Record<string, { readonly httpBaseUrl: string }>) => {
  const atoms = new Map<string, Atom.Writable<{ readonly httpBaseUrl: string } | undefined>>();
  const atomOf = (environmentId: string) => {
    let atom = atoms.get(environmentId);
    if (!atom) atoms.set(environmentId, (atom = Atom.make<{ readonly httpBaseUrl: string } | undefined>(prepared[environmentId])));
    return atom;
  };
  return { environmentSession: { preparedConnectionValueAtom: atomOf }, preparedAtom: atomOf };
};

const mount = (atoms: unknown, environmentId: Accessor<string | null>, resources: Accessor<ReadonlyArray<AssetResource>>) => {
  const registry = Registry.make();
  let urls!: Accessor<ReadonlyArray<string | null>>;
  dispose = render(
    () => (
      <AppAtomRegistryProvider registry={registry}>
        {(() => {
          urls = createThreadAssetUrls(atoms as never)(environmentId, resources);
          return null;
        })()}
      </AppAtomRegistryProvider>
    ),
    document.createElement("div"),
  );
  return { registry, urls };
};

it("resolves each attachment's signed path against its environment's prepared connection; failures, pending queries and unknown environments give none", () => {
  const asked: Array<[string, unknown]> = [];
  const answers: Record<string, Result.Result<unknown, unknown>> = {
    a: Result.success({ relativeUrl: "/api/assets/a?sig=1", expiresAt: 0 }),
    b: Result.fail(new Error("Attachment was not found.")),
    c: Result.initial(true),
  };
  const assetEnvironment = {
    createUrls: (environmentId: string, resources: ReadonlyArray<{ attachmentId: string }>) => {
      asked.push([environmentId, resources]);
      return Atom.make(resources.map((resource) => answers[resource.attachmentId]!));
    },
  };
  const { environmentSession } = sessionOver({ "env-1": { httpBaseUrl: "http://127.0.0.1:4100/" } });
  const [environmentId, setEnvironmentId] = createSignal<string | null>("env-1");
  const [resources] = createSignal<ReadonlyArray<AssetResource>>(["a", "b", "c"].map((id) => ({ kind: "attachment", id })));
  const { urls } = mount({ assetEnvironment, environmentSession }, environmentId, resources);
  expect(asked[0]).toEqual(["env-1", ["a", "b", "c"].map((id) => ({ _tag: "attachment", attachmentId: id }))]);
  expect(urls()).toEqual(["http://127.0.0.1:4100/api/assets/a?sig=1", null, null]);
  setEnvironmentId("env-unknown");
  expect(urls()).toEqual([null, null, null]);
});

it("an environment the catalog gives no address (one reached over SSH) resolves once its connection is prepared", () => {
  const assetEnvironment = {
    createUrls: (_environmentId: string, resources: ReadonlyArray<{ attachmentId: string }>) =>
      Atom.make(resources.map((resource) => Result.success({ relativeUrl: `/api/assets/${resource.attachmentId}.sig`, expiresAt: 0 }))),
  };
  const { environmentSession, preparedAtom } = sessionOver({});
  const [resources] = createSignal<ReadonlyArray<AssetResource>>([{ kind: "attachment", id: "img-1" }]);
  const { registry, urls } = mount({ assetEnvironment, environmentSession }, () => "env-ssh", resources);
  expect(urls()).toEqual([null]);
  registry.set(preparedAtom("env-ssh"), { httpBaseUrl: "http://127.0.0.1:53101/" });
  expect(urls()).toEqual(["http://127.0.0.1:53101/api/assets/img-1.sig"]);
});
