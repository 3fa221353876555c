import { Atom, Registry, Result } from "@effect-atom/atom";
import { createSignal, type Accessor } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, expect, it } from "vitest";
import type { CatalogValue } from "../../state/appAtoms.ts";
import { AppAtomRegistryProvider } from "../../lib/atomRegistry.tsx";
import { createThreadAssetUrls } from "./createThreadAssetUrls.ts";
import type { AssetResource } from "../timeline/createThreadTimeline.ts";

let dispose: (() => void) | undefined;

const primaryEntry = {
  target: { _tag: "PrimaryConnectionTarget", environmentId: "env-1", label: "This machine", httpBaseUrl: "http://127.0.0.1:4100/", wsBaseUrl: "ws://127.0.0.1:4100/" },
} as const;
const pairedEntry = {
  target: { _tag: "BearerConnectionTarget", environmentId: "env-2", label: "vm", connectionId: "bearer:env-2" },
  profile: { _tag: "BearerConnectionProfile", connectionId: "bearer:env-2", environmentId: "env-2", label: "vm", httpBaseUrl: "http://10.0.0.5:3773/", wsBaseUrl: "ws://10.0.0.5:3773/" },
} as const;
afterEach(() => dispose?.());

it("resolves each attachment's signed path against its environment's base; failures, pending queries and unknown environments give none", () => {
  const registry = Registry.make();
  const catalog = Atom.make<CatalogValue>({
    isReady: true,
    entries: new Map([["env-1", primaryEntry]]) as never,
  });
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
  const [environmentId, setEnvironmentId] = createSignal<string | null>("env-1");
  const [resources] = createSignal<ReadonlyArray<AssetResource>>(["a", "b", "c"].map((id) => ({ kind: "attachment", id })));
  let urls!: Accessor<ReadonlyArray<string | null>>;
  dispose = render(
    () => (
      <AppAtomRegistryProvider registry={registry}>
        {(() => {
          urls = createThreadAssetUrls({ assetEnvironment, catalogValueAtom: catalog } as never)(environmentId, resources);
          return null;
        })()}
      </AppAtomRegistryProvider>
    ),
    document.createElement("div"),
  );
  expect(asked[0]).toEqual(["env-1", ["a", "b", "c"].map((id) => ({ _tag: "attachment", attachmentId: id }))]);
  expect(urls()).toEqual(["http://127.0.0.1:4100/api/assets/a?sig=1", null, null]);
  setEnvironmentId("env-unknown");
  expect(urls()).toEqual([null, null, null]);
});

it("resolves the attachments of a paired environment against the address in its profile", () => {
  const registry = Registry.make();
  const catalog = Atom.make<CatalogValue>({ isReady: true, entries: new Map([["env-2", pairedEntry]]) as never });
  const assetEnvironment = {
    createUrls: (_environmentId: string, resources: ReadonlyArray<{ attachmentId: string }>) =>
      Atom.make(resources.map((resource) => Result.success({ relativeUrl: `/api/assets/${resource.attachmentId}.sig`, expiresAt: 0 }))),
  };
  const [resources] = createSignal<ReadonlyArray<AssetResource>>([{ kind: "attachment", id: "img-1" }]);
  let urls!: Accessor<ReadonlyArray<string | null>>;
  dispose = render(
    () => (
      <AppAtomRegistryProvider registry={registry}>
        {(() => {
          urls = createThreadAssetUrls({ assetEnvironment, catalogValueAtom: catalog } as never)(() => "env-2", resources);
          return null;
        })()}
      </AppAtomRegistryProvider>
    ),
    document.createElement("div"),
  );
  expect(urls()).toEqual(["http://10.0.0.5:3773/api/assets/img-1.sig"]);
});
