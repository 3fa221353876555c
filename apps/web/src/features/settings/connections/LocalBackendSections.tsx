// "This environment": how the backend inside this desktop is reached (network access, its advertised endpoints and
// the default one for sharing, Tailscale HTTPS), and below it, while other devices can reach it, "Authorized
// clients" with its pairing links, client sessions and revoke actions. Everything here comes from the desktop
// bridge and the primary server's access stream.
import type { AdvertisedEndpoint, DesktopServerExposureState } from "@kavri/contracts";
import { Result } from "@effect-atom/atom";
import PlusIcon from "lucide-solid/icons/plus";
import { Cause } from "effect";
import { createMemo, createSignal, Show } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { createAtomValue, useAtomRegistry } from "../../../lib/atomRegistry.tsx";
import { getDesktopBridge } from "@kavri/contracts";
import { isDesktopShell } from "../../../platform/desktopHost.ts";
import { desktopNetworkAccessStateAtom, refreshDesktopNetworkAccessState } from "../../../platform/desktopStateAtoms.ts";
import { revokeOtherServerClientSessions, revokeServerClientSession, revokeServerPairingLink } from "../../../platform/primaryEnvironment.ts";
import { Button } from "../../../ui/controls/button.tsx";
import { Badge } from "../../../ui/controls/status-marks.tsx";
import { Switch } from "../../../ui/controls/switch.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../../ui/popups/tooltip.tsx";
import { searchableSetting } from "../layout/settingsCatalog.ts";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { SettingsSection } from "../layout/SettingsSection.tsx";
import { createAccessLists } from "./accessStream.ts";
import { createDefaultAdvertisedEndpointKey, KeyedFor, setDefaultAdvertisedEndpointKey, toastError, toastSuccess } from "./connectionsShared.tsx";
import { CreatePairingLinkDialog } from "./CreatePairingLinkDialog.tsx";
import {
  DEFAULT_TAILSCALE_SERVE_PORT,
  endpointDefaultPreferenceKey,
  networkAccessSummary,
  otherEndpointsHint,
  rejectionMessage,
  resolveDesktopEndpoints,
  tailscaleHttpsDescription,
} from "./endpoints.logic.ts";
import { ExposureDialog, TailscaleDisableDialog, TailscaleSetupDialog, type ExposureMode } from "./NetworkAccessDialogs.tsx";
import { PairingClientsList } from "./PairingClientsList.tsx";
import { WslBackendRows } from "./WslBackendRows.tsx";
import { PrimaryServerUpdateRow } from "./serverUpdateRows.tsx";
import { hasOtherClientSessions, revokedOthersTitle } from "./pairingLinks.logic.ts";

export function AdvertisedEndpointListRow(props: { readonly endpoint: AdvertisedEndpoint; readonly isDefault: boolean; readonly onSetDefault: () => void }) {
  const available = () => props.endpoint.status === "available";
  return (
    <div
      class={cn("relative flex items-center gap-3 border-t border-border/60 px-4 py-2.5", !available() && "bg-muted/40")}
      data-testid="advertised-endpoint-row"
    >
      <Show when={props.isDefault}>
        <span class="absolute inset-y-1.5 left-0 w-0.5 rounded-full bg-primary" />
      </Show>
      <div class="flex min-w-0 flex-1 flex-col">
        <span class="text-sm">{props.endpoint.label}</span>
        <span class="truncate font-mono text-xs text-muted-foreground">{props.endpoint.httpBaseUrl}</span>
      </div>
      <Show when={!available()}>
        <Badge variant="warning">Setup required</Badge>
      </Show>
      <Show when={props.isDefault} fallback={<Button size="xs" variant="ghost" onClick={() => props.onSetDefault()}>Set as default</Button>}>
        <Badge variant="outline">Default</Badge>
      </Show>
    </div>
  );
}

export function NetworkAccessDescription(props: {
  readonly summary: string;
  readonly extraCount: number;
  readonly expanded: boolean;
  readonly onToggle: () => void;
}) {
  return (
    <Show when={props.extraCount > 0} fallback={<span>{props.summary}</span>}>
      <Tooltip>
        <TooltipTrigger
          render={(triggerProps) => (
            <button {...triggerProps} type="button" class="text-left hover:text-foreground" aria-expanded={props.expanded} onClick={() => props.onToggle()}>
              {props.summary} <span class="rounded bg-muted px-1 text-xs font-medium">{props.expanded ? "Hide" : `+${props.extraCount}`}</span>
            </button>
          )}
        />
        <TooltipPopup side="top">{otherEndpointsHint(props.extraCount, props.expanded)}</TooltipPopup>
      </Tooltip>
    </Show>
  );
}

const loadErrorText = (result: Result.Result<unknown, unknown>): string | null => {
  if (!Result.isFailure(result)) return null;
  const error = Cause.squash(result.cause) as { readonly message?: unknown };
  return typeof error?.message === "string" ? error.message : "Failed to load desktop server exposure state.";
};

/** What a browser without the desktop shows in place of the desktop's backend: who manages it. */
const BROWSER_NETWORK_ACCESS_TEXT = "Network access and pairing are managed in the desktop app.";

export function LocalBackendSections(props: { readonly primaryEnvironmentId: string | null; readonly primaryLabel?: string | null }) {
  // Exposure, endpoints and pairing links belong to the desktop's own backend and its owner; a browser (a paired
  // session) has neither the bridge that reads them nor the right to change them.
  return (
    <Show
      when={isDesktopShell()}
      fallback={
        <SettingsSection title="This environment">
          <SettingsRow {...searchableSetting("network-access")} description={BROWSER_NETWORK_ACCESS_TEXT} />
        </SettingsSection>
      }
    >
      <DesktopBackendSections primaryEnvironmentId={props.primaryEnvironmentId} primaryLabel={props.primaryLabel ?? null} />
    </Show>
  );
}

function DesktopBackendSections(props: { readonly primaryEnvironmentId: string | null; readonly primaryLabel: string | null }) {
  const registry = useAtomRegistry();
  const snapshot = createAtomValue(desktopNetworkAccessStateAtom);
  const data = createMemo(() => {
    const current = snapshot();
    return Result.isSuccess(current) ? current.value : Result.isFailure(current) && current.previousSuccess._tag === "Some" ? current.previousSuccess.value.value : null;
  });
  const exposure = (): DesktopServerExposureState | null => data()?.exposure ?? null;
  const storedKey = createDefaultAdvertisedEndpointKey();
  const endpoints = createMemo(() =>
    resolveDesktopEndpoints({
      advertisedEndpoints: data()?.endpoints ?? [],
      networkAccessible: exposure()?.mode === "network-accessible",
      defaultEndpointKey: storedKey(),
    }),
  );
  const [changeError, setChangeError] = createSignal<string | null>(null);
  const [exposureRunning, setExposureRunning] = createSignal(false);
  const [tailscaleRunning, setTailscaleRunning] = createSignal(false);
  const [pendingMode, setPendingMode] = createSignal<ExposureMode | null>(null);
  const [exposureOpen, setExposureOpen] = createSignal(false);
  const [setupEndpoint, setSetupEndpoint] = createSignal<AdvertisedEndpoint | null>(null);
  const [disableOpen, setDisableOpen] = createSignal(false);
  const [portText, setPortText] = createSignal(String(DEFAULT_TAILSCALE_SERVE_PORT));
  const [expanded, setExpanded] = createSignal(false);
  const servePort = () => exposure()?.tailscaleServePort ?? DEFAULT_TAILSCALE_SERVE_PORT;
  const reload = () => refreshDesktopNetworkAccessState(registry);
  const bridge = () => {
    const found = getDesktopBridge();
    if (!found) throw new Error("Local API not found");
    return found;
  };

  const confirmExposure = async () => {
    const mode = pendingMode();
    if (!mode || exposureRunning()) return;
    setExposureRunning(true);
    setChangeError(null);
    try {
      await bridge().setServerExposureMode(mode);
      reload();
      setExposureOpen(false);
    } catch (error) {
      const message = rejectionMessage(error, "Failed to update network exposure.");
      setExposureOpen(false);
      setChangeError(message);
      toastError("Could not update network access", message);
    } finally {
      setExposureRunning(false);
    }
  };

  const changeTailscale = async (enabled: boolean, port: number) => {
    if (tailscaleRunning()) return;
    setTailscaleRunning(true);
    setChangeError(null);
    try {
      await bridge().setTailscaleServeEnabled({ enabled, port });
      reload();
      if (enabled) setSetupEndpoint(null);
      else setDisableOpen(false);
    } catch (error) {
      const message = rejectionMessage(error, enabled ? "Failed to configure Tailscale HTTPS." : "Failed to disable Tailscale HTTPS.");
      setChangeError(message);
      toastError(enabled ? "Could not set up Tailscale HTTPS" : "Could not disable Tailscale HTTPS", message);
    } finally {
      setTailscaleRunning(false);
    }
  };

  const summary = () =>
    networkAccessSummary({
      loaded: data() !== null,
      mode: exposure()?.mode ?? null,
      defaultUrl: endpoints().defaultNetworkEndpoint?.httpBaseUrl ?? null,
      endpointUrl: exposure()?.endpointUrl ?? null,
      advertisedHost: exposure()?.advertisedHost ?? null,
    });
  const extraCount = () => (exposure()?.mode === "network-accessible" && endpoints().networkEndpoints.length > 1 ? endpoints().networkEndpoints.length - 1 : 0);

  // Authorized clients
  const access = createAccessLists(() => props.primaryEnvironmentId);
  const [createOpen, setCreateOpen] = createSignal(false);
  const [revokingLinkId, setRevokingLinkId] = createSignal<string | null>(null);
  const [revokingSessionId, setRevokingSessionId] = createSignal<string | null>(null);
  const [revokingOthers, setRevokingOthers] = createSignal(false);
  const [sectionError, setSectionError] = createSignal<string | null>(null);
  const revoke = async (run: () => Promise<unknown>, mark: (value: boolean) => void, fallback: string, title: string) => {
    mark(true);
    setSectionError(null);
    try {
      await run();
    } catch (error) {
      const message = rejectionMessage(error instanceof Error ? error : null, fallback);
      setSectionError(message);
      toastError(title, message);
    } finally {
      mark(false);
    }
  };
  const revokeLink = (id: string) =>
    void revoke(() => revokeServerPairingLink(id), (on) => setRevokingLinkId(on ? id : null), "Failed to revoke pairing link.", "Could not revoke pairing link");
  const revokeSession = (sessionId: string) =>
    void revoke(
      () => revokeServerClientSession(sessionId),
      (on) => setRevokingSessionId(on ? sessionId : null),
      "Failed to revoke client access.",
      "Could not revoke client access",
    );
  const revokeOthers = async () => {
    if (revokingOthers()) return;
    setRevokingOthers(true);
    try {
      const count = await revokeOtherServerClientSessions();
      toastSuccess(revokedOthersTitle(count), "Other paired clients will need a new pairing link before reconnecting.");
    } catch (error) {
      const message = rejectionMessage(error instanceof Error ? error : null, "Failed to revoke other clients.");
      setSectionError(message);
      toastError("Could not revoke other clients", message);
    } finally {
      setRevokingOthers(false);
    }
  };

  return (
    <>
      <SettingsSection title="This environment">
        <PrimaryServerUpdateRow environmentId={props.primaryEnvironmentId} serverLabel={props.primaryLabel ?? null} />
        <SettingsRow
          {...searchableSetting("network-access")}
          description={<NetworkAccessDescription summary={summary()} extraCount={extraCount()} expanded={expanded()} onToggle={() => setExpanded((open) => !open)} />}
          status={
            <Show when={changeError() ?? loadErrorText(snapshot())}>
              {(text) => <span class="text-destructive">{text()}</span>}
            </Show>
          }
          control={
            <Switch
              aria-label="Enable network access"
              checked={exposure()?.mode === "network-accessible"}
              disabled={data() === null || exposureRunning()}
              onCheckedChange={(checked) => {
                setPendingMode(checked ? "network-accessible" : "local-only");
                setExposureOpen(true);
              }}
            />
          }
        />
        <Show when={expanded() && extraCount() > 0}>
          <KeyedFor each={endpoints().networkEndpoints} by={(endpoint) => endpoint.id}>
            {(endpoint) => (
              <AdvertisedEndpointListRow
                endpoint={endpoint()}
                isDefault={endpointDefaultPreferenceKey(endpoint()) === endpoints().defaultEndpointKey}
                onSetDefault={() => setDefaultAdvertisedEndpointKey(endpointDefaultPreferenceKey(endpoint()))}
              />
            )}
          </KeyedFor>
        </Show>
        <SettingsRow
          {...searchableSetting("tailscale-https")}
          description={tailscaleHttpsDescription(endpoints().tailscaleHttpsEndpoint)}
          control={
            <Show when={endpoints().tailscaleHttpsEndpoint}>
              {(endpoint) => (
                <Switch
                  aria-label="Enable Tailscale HTTPS"
                  checked={endpoint().status === "available"}
                  disabled={tailscaleRunning()}
                  onCheckedChange={(checked) => {
                    if (checked) {
                      setPortText(String(servePort()));
                      setSetupEndpoint(endpoint());
                    } else setDisableOpen(true);
                  }}
                />
              )}
            </Show>
          }
        />
        <WslBackendRows />
      </SettingsSection>
      <ExposureDialog
        open={exposureOpen()}
        pendingMode={pendingMode()}
        running={exposureRunning()}
        onOpenChange={setExposureOpen}
        onClosed={() => setPendingMode(null)}
        onConfirm={() => void confirmExposure()}
      />
      <TailscaleSetupDialog
        endpoint={setupEndpoint()}
        portText={portText()}
        running={tailscaleRunning()}
        onPortText={setPortText}
        onClose={() => setSetupEndpoint(null)}
        onConfirm={(port) => void changeTailscale(true, port)}
      />
      <TailscaleDisableDialog open={disableOpen()} running={tailscaleRunning()} onClose={() => setDisableOpen(false)} onConfirm={() => void changeTailscale(false, servePort())} />
      <Show when={endpoints().remotelyReachable}>
        <SettingsSection
          {...searchableSetting("authorized-clients")}
          headerAction={
            <div class="flex items-center gap-1.5">
              <Button
                size="xs"
                variant="destructive-outline"
                disabled={revokingOthers() || !hasOtherClientSessions(access().sessions)}
                onClick={() => void revokeOthers()}
              >
                {revokingOthers() ? "Revoking…" : "Revoke others"}
              </Button>
              <Button size="xs" variant="outline" onClick={() => setCreateOpen(true)}>
                <PlusIcon class="size-3.5" />
                Create link
              </Button>
            </div>
          }
        >
          <PairingClientsList
            endpointUrl={exposure()?.endpointUrl ?? null}
            shareEndpoints={endpoints().shareEndpoints}
            defaultEndpointKey={endpoints().defaultEndpointKey}
            loading={access().pending}
            error={sectionError() ?? access().error ?? null}
            links={access().links}
            sessions={access().sessions}
            revokingLinkId={revokingLinkId()}
            revokingSessionId={revokingSessionId()}
            onRevokeLink={revokeLink}
            onRevokeSession={revokeSession}
          />
        </SettingsSection>
        <CreatePairingLinkDialog open={createOpen()} onOpenChange={setCreateOpen} />
      </Show>
    </>
  );
}
