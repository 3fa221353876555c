// The Claude model catalog report of one device, as the thread's notices read it: fetched once an hour at most
// and again every six hours while watched. A server that cannot answer yet gives no report and no notice.
import type { ClaudeModelCatalogReport } from "@kavri/contracts";
import { createResource, onCleanup, type Accessor } from "solid-js";
import { createConnectedSession, requestOnEnvironment } from "./providerRpc.ts";

const FRESH_MS = 60 * 60_000;
const REFETCH_MS = 6 * 60 * 60_000;
const cache = new Map<string, { readonly at: number; readonly report: Promise<ClaudeModelCatalogReport | null> }>();

const readCatalog = (environmentId: string): Promise<ClaudeModelCatalogReport | null> => {
  const cached = cache.get(environmentId);
  if (cached && Date.now() - cached.at < FRESH_MS) return cached.report;
  const report = requestOnEnvironment<ClaudeModelCatalogReport>(environmentId, "claudeCode.getModelCatalog", {}).catch(() => null);
  cache.set(environmentId, { at: Date.now(), report });
  return report;
};

export function createClaudeModelCatalog(environmentId: Accessor<string | null>): Accessor<ClaudeModelCatalogReport | null> {
  // Read once the device is connected: a call made before fails at once and its empty answer would be kept an hour.
  const session = createConnectedSession(environmentId);
  const [report, { refetch }] = createResource(
    () => session()?.environmentId,
    (id) => readCatalog(id),
  );
  const timer = setInterval(() => {
    const id = environmentId();
    if (id) cache.delete(id);
    void refetch();
  }, REFETCH_MS);
  onCleanup(() => clearInterval(timer));
  return () => (report.state === "ready" ? report() ?? null : null);
}
