// The rows of a second backend inside WSL, under "This environment". They show only when the desktop reports WSL
// available, the WSL backend enabled or WSL-only mode; a desktop without WSL shows nothing. A failed load shows one
// row that says so and offers a retry.
import { Result } from "@effect-atom/atom";
import type { DesktopWslState } from "@kavri/contracts";
import { getDesktopBridge } from "@kavri/contracts";
import { Cause } from "effect";
import { createMemo, createSignal, For, Match, Show, Switch as SwitchOf, type Accessor } from "solid-js";
import { createAtomValue, useAtomRegistry } from "../../../lib/atomRegistry.tsx";
import { desktopWslStateAtom, refreshDesktopWslState } from "../../../platform/desktopStateAtoms.ts";
import { isDesktopShell } from "../../../platform/desktopHost.ts";
import { Button } from "../../../ui/controls/button.tsx";
import { Switch } from "../../../ui/controls/switch.tsx";
import { Select, SelectItem, SelectPopup, SelectTrigger, SelectValue } from "../../../ui/popups/select.tsx";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { rejectionMessage } from "./endpoints.logic.ts";
import { toastError } from "./connectionsShared.tsx";

/** What the rows are drawn from: nothing yet, a failed load (and whether a retry runs), or the desktop's state. */
export type WslLoad =
  | { readonly _tag: "loading" }
  | { readonly _tag: "failed"; readonly message: string; readonly retrying: boolean }
  | { readonly _tag: "loaded"; readonly state: DesktopWslState };

export interface WslCalls {
  readonly retry: () => void;
  readonly setEnabled: (enabled: boolean) => Promise<unknown>;
  readonly setDistro: (distro: string | null) => Promise<unknown>;
  readonly setWslOnly: (enabled: boolean) => Promise<unknown>;
}

export const wslRowsShown = (state: DesktopWslState): boolean => state.available || state.enabled || state.wslOnly;

// The select's value for "follow the default distro"; no distro can be named with an empty name.
const DEFAULT_DISTRO = "";

const loadFromResult = (result: Result.Result<DesktopWslState, unknown>): WslLoad => {
  if (Result.isSuccess(result)) return { _tag: "loaded", state: result.value };
  if (Result.isFailure(result)) {
    const error = Cause.squash(result.cause) as { readonly message?: unknown };
    return { _tag: "failed", message: typeof error?.message === "string" ? error.message : "Failed to load WSL state.", retrying: result.waiting };
  }
  return { _tag: "loading" };
};

function createDesktopWslSource(): { readonly load: Accessor<WslLoad>; readonly calls: WslCalls } {
  const registry = useAtomRegistry();
  const result = createAtomValue(desktopWslStateAtom);
  const bridge = () => {
    const found = getDesktopBridge();
    if (!found) throw new Error("Local API not found");
    return found;
  };
  const reloadAfter = async (change: () => Promise<unknown>) => {
    try {
      return await change();
    } finally {
      refreshDesktopWslState(registry);
    }
  };
  return {
    load: createMemo(() => loadFromResult(result())),
    calls: {
      retry: () => refreshDesktopWslState(registry),
      setEnabled: (enabled) => reloadAfter(() => bridge().setWslBackendEnabled(enabled)),
      setDistro: (distro) => reloadAfter(() => bridge().setWslDistro(distro)),
      setWslOnly: (enabled) => reloadAfter(() => bridge().setWslOnly(enabled)),
    },
  };
}

export function WslBackendRows(props: { readonly source?: { readonly load: Accessor<WslLoad>; readonly calls: WslCalls } }) {
  // A plain browser has no desktop to ask: no WSL rows, and no failure row for a state it cannot have.
  if (!props.source && !isDesktopShell()) return null;
  const source = props.source ?? createDesktopWslSource();
  const [changing, setChanging] = createSignal(false);
  const change = async (run: () => Promise<unknown>) => {
    if (changing()) return;
    setChanging(true);
    try {
      await run();
    } catch (error) {
      toastError("Could not change the WSL backend", rejectionMessage(error, "Failed to change the WSL backend."));
    } finally {
      setChanging(false);
    }
  };
  const load = source.load;
  const failedLoad = () => {
    const current = load();
    return current._tag === "failed" ? current : null;
  };
  const shownState = () => {
    const current = load();
    return current._tag === "loaded" && wslRowsShown(current.state) ? current.state : null;
  };

  return (
    <SwitchOf>
      <Match when={failedLoad()}>
        {(failed) => (
          <SettingsRow
            title="WSL backend"
            description="Couldn't load the WSL backend state."
            status={<span class="text-destructive">{failed().message}</span>}
            control={
              <Button size="xs" variant="outline" disabled={failed().retrying} onClick={() => source.calls.retry()}>
                {failed().retrying ? "Retrying…" : "Retry"}
              </Button>
            }
          />
        )}
      </Match>
      <Match when={shownState()}>
        {(state) => (
          <>
            <SettingsRow
              title="WSL backend"
              description={state().enabled ? `Runs a second backend inside ${state().distro ?? "the default WSL distribution"}.` : "Run a second backend inside WSL."}
              status={
                <Show when={state().preflightError}>
                  {(text) => <span class="text-destructive">{text()}</span>}
                </Show>
              }
              control={
                <Switch
                  aria-label="Enable WSL backend"
                  checked={state().enabled}
                  disabled={changing()}
                  onCheckedChange={(checked) => void change(() => source.calls.setEnabled(checked))}
                />
              }
            />
            <Show when={state().enabled}>
              <SettingsRow
                title="WSL distribution"
                description="The distribution the WSL backend runs in."
                control={
                  <Select
                    value={state().distro ?? DEFAULT_DISTRO}
                    disabled={changing()}
                    items={[[DEFAULT_DISTRO, "Default distribution"] as const, ...state().distros.map((distro) => [distro.name, distro.name] as const)]}
                    onValueChange={(value) => value !== null && void change(() => source.calls.setDistro(value === DEFAULT_DISTRO ? null : value))}
                  >
                    <SelectTrigger aria-label="WSL distribution" class="min-w-44">
                      <SelectValue placeholder="Default distribution" />
                    </SelectTrigger>
                    <SelectPopup>
                      <SelectItem value={DEFAULT_DISTRO}>Default distribution</SelectItem>
                      <For each={state().distros}>
                        {(distro) => <SelectItem value={distro.name}>{distro.isDefault ? `${distro.name} (default)` : distro.name}</SelectItem>}
                      </For>
                    </SelectPopup>
                  </Select>
                }
              />
              <SettingsRow
                title="WSL only"
                description="Open projects only in the WSL backend."
                control={
                  <Switch
                    aria-label="Use only the WSL backend"
                    checked={state().wslOnly}
                    disabled={changing()}
                    onCheckedChange={(checked) => void change(() => source.calls.setWslOnly(checked))}
                  />
                }
              />
            </Show>
          </>
        )}
      </Match>
    </SwitchOf>
  );
}
