// Settings, Providers: pick a device (only when there is more than this machine), then that device's provider
// instances as cards, and this machine's source control settings. Every change is a settings patch to the device
// shown; a device whose credential may not operate it is shown read-only, with its real configuration, and one
// whose credential is not the owner's keeps the fields that choose its programs read-only.
import { connectionStatusText, presentEnvironmentConnection, type ConnectionCatalogEntry, type PresentedEnvironmentConnection } from "@kavri/client-runtime";
import CloudIcon from "lucide-solid/icons/cloud";
import LaptopIcon from "lucide-solid/icons/laptop";
import MonitorIcon from "lucide-solid/icons/monitor";
import TerminalIcon from "lucide-solid/icons/terminal";
import { createMemo, createSignal, For, Show } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { createAtomValue } from "../../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { createPrimaryEnvironmentId, createServerConfig } from "../../../state/environmentAccessors.ts";
import { ConnectionStatusDot, connectionPhaseDotClassName, connectionPhasePingClassName } from "../../../ui/controls/status-marks.tsx";
import type { SettingsPageProps } from "../SettingsFrame.tsx";
import { SettingsSearchTargetProvider } from "../layout/searchTarget.tsx";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { SettingsSection } from "../layout/SettingsSection.tsx";
import { EnvironmentProviderSettings } from "./EnvironmentProviderSettings.tsx";
import { createOperateAccess } from "../environmentAccess.ts";
import {
  buildProviderEnvironmentOptions,
  classifyProviderEnvironmentAccess,
  resolveSelectedProviderEnvironmentId,
  type ProviderDevice,
} from "./providerSettingsPage.logic.ts";
import { SourceControlSettingsSections } from "./SourceControlSettings.tsx";

interface DeviceOption extends ProviderDevice {
  readonly entry: ConnectionCatalogEntry;
}

const AVAILABLE: PresentedEnvironmentConnection = { phase: "available", error: undefined, traceId: undefined };

const deviceDetail = (entry: ConnectionCatalogEntry): string => {
  const tag = entry.target._tag;
  if (tag === "PrimaryConnectionTarget") return "Primary device";
  if (tag === "RelayConnectionTarget") return "Legacy mobile relay";
  if (tag === "SshConnectionTarget") return "SSH";
  const profile = entry.profile as { readonly httpBaseUrl?: string } | undefined;
  if (profile?.httpBaseUrl?.startsWith("http://127.0.0.1") || profile?.httpBaseUrl?.startsWith("http://localhost")) return "Local device";
  return profile?.httpBaseUrl ? new URL(profile.httpBaseUrl).host : "Remote device";
};

function DeviceIcon(props: { readonly entry: ConnectionCatalogEntry }) {
  const tag = props.entry.target._tag;
  if (tag === "PrimaryConnectionTarget") return <MonitorIcon class="size-4" />;
  if (tag === "SshConnectionTarget") return <TerminalIcon class="size-4" />;
  if (deviceDetail(props.entry) === "Local device") return <LaptopIcon class="size-4" />;
  return <CloudIcon class="size-4" />;
}

export default function ProviderSettingsPage(props: SettingsPageProps) {
  return (
    <SettingsSearchTargetProvider target={props.searchTarget}>
      <ProviderSettingsPanel />
      <SourceControlSettingsSections />
    </SettingsSearchTargetProvider>
  );
}

export function ProviderSettingsPanel() {
  const atoms = useAppAtoms();
  const catalog = createAtomValue(atoms.catalogValueAtom);
  const primaryId = createPrimaryEnvironmentId();
  const [picked, setPicked] = createSignal<string | null>(null);

  const devices = createMemo((): DeviceOption[] =>
    buildProviderEnvironmentOptions(
      [...catalog().entries.values()].map((entry) => ({ environmentId: entry.target.environmentId, label: entry.target.label, entry })),
      primaryId(),
    ),
  );
  const selectedId = createMemo(() => resolveSelectedProviderEnvironmentId(devices(), picked(), primaryId()));
  const selected = () => devices().find((device) => device.environmentId === selectedId());
  const connection = (id: string) => {
    const state = createAtomValue(() => atoms.connectionStateAtom(id));
    return () => (state() ? presentEnvironmentConnection(state()!) : AVAILABLE);
  };

  return (
    <>
      <Show when={!(devices().length === 1 && devices()[0]!.environmentId === primaryId())}>
        <SettingsSection title="Devices">
          <Show
            when={devices().length > 0}
            fallback={
              <Show
                when={catalog().isReady}
                fallback={<SettingsRow title="Loading devices" description="Reading connected execution environments." />}
              >
                <SettingsRow
                  title="No connected devices"
                  description="Nothing is connected yet, including this machine's own backend. Check Settings → Connections, and if the local environment is missing there too, restart KavriCode."
                />
              </Show>
            }
          >
            <div class="grid gap-2 p-3 sm:grid-cols-2">
              <For each={devices()}>
                {(device) => {
                  const presented = connection(device.environmentId);
                  const status = () => connectionStatusText(presented().phase, presented().error);
                  return (
                    <button
                      type="button"
                      aria-pressed={selectedId() === device.environmentId}
                      class={cn(
                        "flex items-center gap-3 rounded-xl border px-3 py-2 text-left",
                        selectedId() === device.environmentId ? "border-primary bg-primary/5" : "border-border hover:bg-muted/50",
                      )}
                      onClick={() => setPicked(device.environmentId)}
                    >
                      <DeviceIcon entry={device.entry} />
                      <span class="flex min-w-0 flex-1 flex-col">
                        <span class="flex items-center gap-1.5 text-sm font-medium">
                          <ConnectionStatusDot dotClass={connectionPhaseDotClassName(presented().phase)} pingClass={connectionPhasePingClassName(presented().phase)} />
                          <span class="truncate">{device.label}</span>
                        </span>
                        <span class="truncate text-xs text-muted-foreground">
                          {deviceDetail(device.entry)} · {status()}
                        </span>
                      </span>
                    </button>
                  );
                }}
              </For>
            </div>
          </Show>
        </SettingsSection>
      </Show>
      <Show when={selected()} keyed>
        {(device) => <DeviceProviders device={device} isPrimary={device.environmentId === primaryId()} />}
      </Show>
    </>
  );
}

function DeviceProviders(props: { readonly device: DeviceOption; readonly isPrimary: boolean }) {
  const atoms = useAppAtoms();
  const id = props.device.environmentId;
  const state = createAtomValue(() => atoms.connectionStateAtom(id));
  const config = createServerConfig(() => id);
  const operate = createOperateAccess(() => id, () => props.isPrimary, false);
  // the fields that choose which programs the server runs, and how, are the owner's alone
  const programs = createOperateAccess(() => id, () => props.isPrimary, true);
  const presented = () => (state() ? presentEnvironmentConnection(state()!) : AVAILABLE);
  const access = () => classifyProviderEnvironmentAccess(presented().phase, config() !== null, operate());
  return (
    <EnvironmentProviderSettings
      environmentId={id}
      label={props.device.label}
      access={access()}
      programsEditable={programs() === "granted"}
      statusText={connectionStatusText(presented().phase, presented().error)}
    />
  );
}
