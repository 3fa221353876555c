// The catalog notice at the top of a Claude card's details: how this system's Claude model list compares with the
// catalog Claude Code reads, a copy of the plain report and a refresh. A server that cannot answer yet shows its
// refusal in place of the notice.
import type { ClaudeModelCatalogReport } from "@kavri/contracts";
import CheckIcon from "lucide-solid/icons/check";
import CopyIcon from "lucide-solid/icons/copy";
import RefreshCwIcon from "lucide-solid/icons/refresh-cw";
import TriangleAlertIcon from "lucide-solid/icons/triangle-exclamation-point";
import { createMemo, createSignal, For, Show } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { createAtomValue, useAtomRegistry } from "../../../lib/atomRegistry.tsx";
import { writeTextToClipboard } from "../../../lib/clipboard.ts";
import { SettingsIconButton } from "../layout/SettingsIconButton.tsx";
import { catalogReportText, describeCatalogDrift } from "./claudeCatalogDrift.logic.ts";
import { createClaudeModelCatalogQuery } from "./claudeModelCatalog.ts";
import { queryView } from "./queryView.ts";
import { errorMessage } from "./providerRpc.ts";

const TINT = { warning: "border-amber-500/40 bg-amber-500/8", info: "border-sky-500/40 bg-sky-500/8", unavailable: "border-border bg-muted/50", clean: "border-border" } as const;

export const ageLabel = (at: string | null, now: number): string => {
  const time = at ? Date.parse(at) : Number.NaN;
  if (Number.isNaN(time)) return "Not fetched yet";
  const minutes = Math.max(0, Math.floor((now - time) / 60_000));
  if (minutes < 1) return "Updated just now";
  if (minutes < 60) return `Updated ${minutes}m ago`;
  if (minutes < 1440) return `Updated ${Math.floor(minutes / 60)}h ago`;
  return `Updated ${Math.floor(minutes / 1440)}d ago`;
};

export function ClaudeModelCatalogNotice(props: { readonly environmentId: string }) {
  const registry = useAtomRegistry();
  const [refresh, setRefresh] = createSignal(false);
  const [copied, setCopied] = createSignal(false);
  // the plain catalog until the user asks the server to fetch it again
  const query = createMemo(createClaudeModelCatalogQuery(() => props.environmentId, refresh));
  const report = queryView<ClaudeModelCatalogReport>(createAtomValue(query));
  const current = () => report.value;
  const presentation = () => (current() ? describeCatalogDrift(current()!) : undefined);
  const copy = async () => {
    const value = current();
    if (!value) return;
    if (await writeTextToClipboard(catalogReportText(value)).catch(() => false)) {
      setCopied(true);
      setTimeout(() => setCopied(false), 2_000);
    }
  };
  return (
    <div data-slot="claude-catalog-notice">
      <Show
        when={presentation()}
        fallback={
          <div class="flex flex-col gap-1 rounded-lg border border-border px-3 py-2 text-xs text-muted-foreground">
            <span>Checking Claude Code's model catalog</span>
            <Show when={report.error}>
              <span class="text-destructive" role="alert">
                {errorMessage(report.error, "The catalog could not be read.")}
              </span>
            </Show>
          </div>
        }
      >
        {(shown) => (
          <div class={cn("flex gap-2 rounded-lg border px-3 py-2 text-xs", TINT[shown().severity])}>
            {shown().severity === "warning" || shown().severity === "info" ? <TriangleAlertIcon class="mt-0.5 size-3.5 shrink-0" /> : <CheckIcon class="mt-0.5 size-3.5 shrink-0" />}
            <div class="flex min-w-0 flex-1 flex-col gap-1">
              <span class="font-medium">{shown().title}</span>
              <ul class="list-disc pl-4">
                <For each={shown().lines}>{(line) => <li>{line}</li>}</For>
              </ul>
              <span class="text-muted-foreground">
                {ageLabel(current()!.fetchedAt, Date.now())}
                {current()!.installedCliVersion ? ` · Claude Code ${current()!.installedCliVersion}` : ""}
                {current()!.source === "cache" && current()!.error ? ` · refresh failed: ${current()!.error}` : ""}
              </span>
            </div>
            <div class="flex items-start gap-1">
              <SettingsIconButton label="Copy the catalog report" onClick={() => void copy()}>
                {copied() ? <CheckIcon class="size-3" /> : <CopyIcon class="size-3" />}
              </SettingsIconButton>
              <SettingsIconButton
                label="Refresh the catalog"
                onClick={() => {
                  if (refresh()) registry.refresh(query());
                  else setRefresh(true);
                }}
              >
                <RefreshCwIcon class={cn("size-3", report.loading && "animate-spin")} />
              </SettingsIconButton>
            </div>
          </div>
        )}
      </Show>
    </div>
  );
}
