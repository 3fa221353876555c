import type { AdvertisedEndpoint } from "@kavri/contracts";
import { createSignal, Show } from "solid-js";
import { AccountMachineSection, accountDirectoryOperations } from "../../src/features/settings/connections/AccountMachineSection.tsx";
import { groupAccountMachines } from "../../src/features/settings/connections/accountMachines.logic.ts";
import { PairingClientsList } from "../../src/features/settings/connections/PairingClientsList.tsx";
import { SettingsSection } from "../../src/features/settings/layout/SettingsSection.tsx";
import type { ServerClientSessionRecord, ServerPairingLinkRecord } from "../../src/platform/primaryEnvironment.ts";

declare global {
  interface Window {
    connectionsBench?: {
      mount(): Promise<{ script: number; painted: number; links: number; clients: number; machines: number }>;
      unmount(): void;
    };
  }
}

// 20 live pairing links, 50 client sessions (this device, 9 live, the rest idle) and 30 account machines (20
// desktops, 10 headless servers), shared through a LAN, a Tailscale and a loopback endpoint.
const now = Date.now();
const iso = (offset: number) => new Date(now + offset).toISOString();
const links: ServerPairingLinkRecord[] = Array.from({ length: 20 }, (_, index) => ({
  id: `link-${index}`,
  credential: `CODE${String(index).padStart(4, "0")}`,
  scopes: ["orchestration:read", "orchestration:operate", "terminal:operate", "review:write", "relay:read"],
  subject: "owner",
  ...(index % 3 === 0 ? {} : { label: `Tablet ${index}` }),
  createdAt: iso(-index * 60_000),
  expiresAt: index % 2 === 0 ? iso(36_500 * 86_400_000) : iso(3_600_000 + index * 60_000),
}));
const sessions: ServerClientSessionRecord[] = Array.from({ length: 50 }, (_, index) => ({
  sessionId: `session-${index}`,
  subject: `client-${index}`,
  scopes: ["orchestration:read", "orchestration:operate"],
  method: "bearer",
  client: { label: index % 4 === 0 ? `Phone ${index}` : undefined, deviceType: index % 2 ? "mobile" : "desktop", os: "iOS", browser: "Safari", ipAddress: `10.0.0.${index}` },
  issuedAt: iso(-index * 3_600_000),
  expiresAt: iso(30 * 86_400_000),
  lastConnectedAt: index % 5 === 0 ? null : iso(-index * 120_000),
  connected: index > 0 && index < 10,
  current: index === 0,
}) as ServerClientSessionRecord);
const endpoint = (id: string, reachability: AdvertisedEndpoint["reachability"], httpBaseUrl: string) =>
  ({ id, label: id, provider: { id: "desktop-core" }, httpBaseUrl, wsBaseUrl: httpBaseUrl.replace(/^http/, "ws"), reachability, source: "desktop-core", status: "available" }) as unknown as AdvertisedEndpoint;
const shareEndpoints = [
  endpoint("desktop-loopback:127.0.0.1", "loopback", "http://127.0.0.1:3773"),
  endpoint("desktop-lan:192.168.1.5", "lan", "http://192.168.1.5:3773"),
  endpoint("tailscale-ip:100.64.0.2", "private-network", "http://100.64.0.2:3773"),
];
const machines = groupAccountMachines({
  devices: Array.from({ length: 20 }, (_, index) => ({ deviceId: `device-${index}`, label: `workstation-${index}`, platform: "linux", lastSeenAt: iso(-index * 60_000) })),
  environments: [
    ...Array.from({ length: 20 }, (_, index) => ({
      directoryId: `desktop-${index}`,
      environmentId: `env-desktop-${index}`,
      label: `Workstation ${index}`,
      sourceDeviceId: `device-${index}`,
      targetKind: "desktop" as const,
      privateUrl: `http://10.1.0.${index}:3773`,
    })),
    ...Array.from({ length: 10 }, (_, index) => ({
      directoryId: `server-${index}`,
      environmentId: `env-server-${index}`,
      label: `Build server ${index}`,
      sourceDeviceId: `device-${index}`,
      targetKind: "bearer" as const,
      privateUrl: `http://10.2.0.${index}:3773`,
    })),
  ],
});
const known = new Set(["env-desktop-1", "env-server-2"]);

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

/** The connections page's lists, mounted on request so that their first paint can be timed. */
export default function BenchConnectionsPage() {
  const [mounted, setMounted] = createSignal(false);
  window.connectionsBench = {
    async mount() {
      const start = performance.now();
      setMounted(true);
      const script = performance.now() - start;
      await nextFrame();
      return {
        script,
        painted: performance.now() - start,
        links: document.querySelectorAll("[data-testid='pairing-link-row']").length,
        clients: document.querySelectorAll("[data-testid='client-session-row']").length,
        machines: document.querySelectorAll("[data-testid='account-machine-row']").length,
      };
    },
    unmount: () => setMounted(false),
  };
  return (
    <Show when={mounted()} fallback={<p class="p-4 text-sm text-muted-foreground">The page mounts on request.</p>}>
      <div class="mx-auto flex max-w-3xl flex-col gap-8 p-6">
        <SettingsSection title="Authorized clients">
          <PairingClientsList
            endpointUrl={null}
            shareEndpoints={shareEndpoints}
            defaultEndpointKey={null}
            loading={false}
            error={null}
            links={links}
            sessions={sessions}
            revokingLinkId={null}
            revokingSessionId={null}
            onRevokeLink={() => undefined}
            onRevokeSession={() => undefined}
          />
        </SettingsSection>
        <AccountMachineSection title="Desktop environments" machines={machines.desktops} knownEnvironmentIds={known} operations={accountDirectoryOperations} onPair={() => undefined} onRename={() => undefined} />
        <AccountMachineSection title="Headless servers" machines={machines.headless} knownEnvironmentIds={known} operations={accountDirectoryOperations} onPair={() => undefined} onRename={() => undefined} />
      </div>
    </Show>
  );
}
