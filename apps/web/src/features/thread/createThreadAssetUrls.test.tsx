import { Atom, Registry, Result } from "@effect-atom/atom";
import { createSignal, type Accessor } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, expect, it } from "vitest";
import type { CatalogValue } from "../../state/appAtoms.ts";
import { AppAtomRegistryProvider } from "../../lib/atomRegistry.tsx";
import { createThreadAssetUrls } from "./createThreadAssetUrls.ts";
import type { AssetResource } from "../timeline/createThreadTimeline.ts";

let dispose: (() => void) | undefined;
afterEach(() => dispose?.());

it("resolves each attachment's signed path against its environment's base; failures, pending queries and unknown environments give none", () => {
  const registry = Registry.make();
  const catalog = Atom.make<CatalogValue>({
    isReady: true,
    entries: new Map([["env-1", { target: { httpBaseUrl: "http://127.0.0.1:4100/" } }]]) as never,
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
