// The rows of "Authorized clients": live pairing links (share as link, code or QR through a chosen endpoint, with a
// reveal dialog where the clipboard fails) and paired client sessions, each with its revoke action.
import type { AdvertisedEndpoint } from "@kavri/contracts";
import QrCodeIcon from "lucide-solid/icons/qr-code";
import { createMemo, createSignal, For, Show, type Accessor } from "solid-js";
import type { ServerClientSessionRecord, ServerPairingLinkRecord } from "../../../platform/primaryEnvironment.ts";
import { createClientSetting } from "../../../state/settingsAccessors.ts";
import { Button } from "../../../ui/controls/button.tsx";
import { QRCodeSvg } from "../../../ui/controls/qr-code.tsx";
import { Radio, RadioGroup } from "../../../ui/controls/radio-group.tsx";
import { ScrollArea } from "../../../ui/controls/scroll-area.tsx";
import { Badge, ConnectionStatusDot } from "../../../ui/controls/status-marks.tsx";
import { Textarea } from "../../../ui/controls/textarea.tsx";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../../ui/popups/dialog.tsx";
import { Popover, PopoverPopup, PopoverTitle, PopoverTrigger } from "../../../ui/popups/popover.tsx";
import { copyToClipboard, createNow, KeyedFor, toastError, toastSuccess } from "./connectionsShared.tsx";
import {
  describeClientSession,
  formatAccessTimestamp,
  pairingCopyFailureTitle,
  pairingCopySuccessToast,
  pairingEndpointOptions,
  pairingLinkExpiryLabel,
  pairingRevealCopy,
  resolveShareablePairingUrl,
  scopeCountLabel,
  selectQrEndpointOption,
  sortDesktopClientSessions,
  sortDesktopPairingLinks,
  type PairingCopyKind,
} from "./pairingLinks.logic.ts";

const QR_TITLE = "Pairing link, scan to open on another device";

export interface PairingClientsListProps {
  readonly endpointUrl: string | null;
  readonly shareEndpoints: ReadonlyArray<AdvertisedEndpoint>;
  readonly defaultEndpointKey: string | null;
  readonly loading: boolean;
  readonly error: string | null;
  readonly links: ReadonlyArray<ServerPairingLinkRecord>;
  readonly sessions: ReadonlyArray<ServerClientSessionRecord>;
  readonly revokingLinkId: string | null;
  readonly revokingSessionId: string | null;
  readonly onRevokeLink: (id: string) => void;
  readonly onRevokeSession: (sessionId: string) => void;
}

function ScopeSummary(props: { readonly scopes: ReadonlyArray<string>; readonly name: string }) {
  return (
    <Popover>
      <PopoverTrigger
        openOnHover
        delay={250}
        closeDelay={100}
        class="underline decoration-dotted underline-offset-2 hover:text-foreground"
        aria-label={`${props.name}: show ${scopeCountLabel(props.scopes)}`}
      >
        {scopeCountLabel(props.scopes)}
      </PopoverTrigger>
      <PopoverPopup side="top" class="max-w-xs">
        <PopoverTitle class="text-xs font-medium">Granted scopes</PopoverTitle>
        <ul class="mt-1 flex flex-col gap-0.5">
          <For each={props.scopes}>{(scope) => <li class="font-mono text-xs">{scope}</li>}</For>
        </ul>
      </PopoverPopup>
    </Popover>
  );
}

const clipboardUsable = (): boolean => typeof window !== "undefined" && window.isSecureContext && typeof navigator.clipboard?.writeText === "function";

function PairingLinkRow(props: { readonly link: Accessor<ServerPairingLinkRecord>; readonly list: PairingClientsListProps; readonly now: Accessor<number> }) {
  const timestampFormat = createClientSetting((settings) => settings.timestampFormat);
  const usable = clipboardUsable();
  const [shareOpen, setShareOpen] = createSignal(false);
  const [pickedId, setPickedId] = createSignal<string | null>(null);
  const [revealOpen, setRevealOpen] = createSignal(false);
  const [failedValue, setFailedValue] = createSignal<string | null>(null);
  const link = props.link;
  const shareableUrl = createMemo(() =>
    resolveShareablePairingUrl({
      credential: link().credential,
      endpoints: props.list.shareEndpoints,
      defaultEndpointKey: props.list.defaultEndpointKey,
      endpointUrl: props.list.endpointUrl,
    }),
  );
  const options = createMemo(() => pairingEndpointOptions(props.list.shareEndpoints, link().credential));
  const selected = createMemo(() => selectQrEndpointOption(options(), pickedId(), props.list.defaultEndpointKey));
  const shownUrl = () => selected()?.url ?? shareableUrl();
  const revealValue = () => failedValue() ?? shareableUrl() ?? link().credential;
  const reveal = () => pairingRevealCopy(revealValue(), link().credential);
  const revealQr = () => {
    const option = options().find((entry) => entry.url === revealValue());
    return option ? option.qrShareable : true;
  };
  const copy = (value: string, kind: PairingCopyKind) =>
    copyToClipboard(value, {
      target: kind === "link" ? "pairing URL" : "pairing code",
      onCopy: () => {
        const toast = pairingCopySuccessToast(kind);
        toastSuccess(toast.title, toast.description);
      },
      onError: (error) => {
        setFailedValue(value);
        setRevealOpen(true);
        toastError(pairingCopyFailureTitle(kind, usable), usable && error instanceof Error ? error.message : "Showing the full value instead.");
      },
    });
  const revoking = () => props.list.revokingLinkId === link().id;
  return (
    <div class="border-t border-border/60 px-4 py-3 first:border-t-0" data-testid="pairing-link-row" data-link-id={link().id}>
      <div class="flex items-center gap-3">
        <ConnectionStatusDot dotClass="bg-amber-500" tooltipText={`Link created at ${formatAccessTimestamp(link().createdAt, timestampFormat())}`} />
        <div class="flex min-w-0 flex-1 flex-col">
          <span class="truncate text-sm font-medium">{link().label ?? "Pairing link"}</span>
          <span class="text-xs text-muted-foreground" title={formatAccessTimestamp(link().expiresAt, timestampFormat())}>
            {pairingLinkExpiryLabel(link().expiresAt, props.now())} · <ScopeSummary scopes={link().scopes} name="Pairing link scopes" />
          </span>
          <Show when={shareableUrl() === null}>
            <span class="text-xs text-muted-foreground">Copy the token and pair from another client using this backend's reachable host.</span>
          </Show>
        </div>
        <div class="flex shrink-0 items-center gap-1.5">
          <Show when={usable && shareableUrl() !== null}>
            <Button size="xs" variant="outline" aria-expanded={shareOpen()} onClick={() => setShareOpen((open) => !open)}>
              <QrCodeIcon class="size-3.5" />
              Share
            </Button>
          </Show>
          <Show when={!usable}>
            <Button size="xs" variant="outline" onClick={() => setRevealOpen(true)}>
              {shareableUrl() !== null ? "Show link" : "Show code"}
            </Button>
          </Show>
          <Show when={usable && shareableUrl() === null}>
            <Button size="xs" variant="outline" onClick={() => void copy(link().credential, "code")}>
              Copy code
            </Button>
          </Show>
          <Button size="xs" variant="destructive-outline" disabled={revoking()} onClick={() => props.list.onRevokeLink(link().id)}>
            {revoking() ? "Revoking…" : "Revoke"}
          </Button>
        </div>
      </div>
      <Show when={shareOpen() && shownUrl()}>
        {(url) => (
          <div class="mt-3 flex flex-col gap-3 rounded-xl border border-border/70 bg-muted/30 p-3 sm:flex-row" data-testid="pairing-share-panel">
            <div class="flex min-w-0 flex-1 flex-col gap-2">
              <Show when={options().length > 1}>
                <span class="text-xs font-medium">Reach this machine via</span>
                <RadioGroup
                  class="flex flex-col gap-1.5"
                  aria-label="Endpoint the pairing QR code and URL use"
                  value={selected()?.id}
                  onValueChange={(value) => setPickedId(value)}
                >
                  <For each={options()}>
                    {(option) => (
                      <label class="flex items-start gap-2 text-xs">
                        <Radio value={option.id} />
                        <span class="flex flex-col">
                          <span class="font-medium">{option.label}</span>
                          <span class="text-muted-foreground">{option.detail}</span>
                        </span>
                      </label>
                    )}
                  </For>
                </RadioGroup>
              </Show>
              <code class="rounded-md bg-background/80 px-2 py-1.5 font-mono text-xs break-all" data-testid="pairing-url">
                {url()}
              </code>
              <div class="flex flex-wrap gap-1.5">
                <Button size="xs" onClick={() => void copy(url(), "link")}>
                  Copy link
                </Button>
                <Button size="xs" variant="outline" onClick={() => void copy(link().credential, "code")}>
                  Copy code only
                </Button>
              </div>
            </div>
            <Show
              when={selected() === null || selected()!.qrShareable}
              fallback={
                <div class="flex size-48 shrink-0 items-center justify-center rounded-lg border border-dashed border-border p-3 text-center text-xs text-muted-foreground">
                  No QR for this endpoint. Another device scanning a loopback link would dial itself; copy the URL for use on this machine instead.
                </div>
              }
            >
              <div class="shrink-0 self-center rounded-lg bg-white p-1">
                <QRCodeSvg value={url()} size={168} level="M" marginSize={1} title={QR_TITLE} />
              </div>
            </Show>
          </div>
        )}
      </Show>
      <Dialog
        open={revealOpen()}
        onOpenChange={(open) => {
          setRevealOpen(open);
          if (!open) setFailedValue(null);
        }}
      >
        <DialogPopup class="max-w-md" data-testid="pairing-reveal-dialog">
          <DialogHeader>
            <DialogTitle>{reveal().title}</DialogTitle>
            <DialogDescription>{reveal().description}</DialogDescription>
          </DialogHeader>
          <DialogPanel class="flex flex-col items-center gap-3">
            <Textarea
              readOnly
              rows={reveal().rows}
              class="w-full font-mono text-xs"
              value={revealValue()}
              onFocus={(event) => event.currentTarget.select()}
              onClick={(event) => event.currentTarget.select()}
            />
            <Show when={reveal().kind === "link" && revealQr()}>
              <div class="rounded-lg bg-white p-1">
                <QRCodeSvg value={revealValue()} size={132} level="M" marginSize={2} title={QR_TITLE} />
              </div>
            </Show>
          </DialogPanel>
          <DialogFooter>
            <Show when={usable}>
              <Button variant="outline" onClick={() => void copy(link().credential, "code")}>
                Copy code
              </Button>
            </Show>
            <Button onClick={() => setRevealOpen(false)}>Done</Button>
          </DialogFooter>
        </DialogPopup>
      </Dialog>
    </div>
  );
}

function ClientSessionRow(props: { readonly session: Accessor<ServerClientSessionRecord>; readonly list: PairingClientsListProps; readonly now: Accessor<number> }) {
  const session = props.session;
  const timestampFormat = createClientSetting((settings) => settings.timestampFormat);
  const described = () => describeClientSession(session(), props.now(), timestampFormat());
  const revoking = () => props.list.revokingSessionId === session().sessionId;
  return (
    <div class="flex items-center gap-3 border-t border-border/60 px-4 py-3 first:border-t-0" data-testid="client-session-row" data-session-id={session().sessionId}>
      <ConnectionStatusDot
        dotClass={described().isLive ? "bg-success" : "bg-muted-foreground/40"}
        pingClass={described().isLive ? "bg-success/60" : null}
        tooltipText={described().statusTooltip}
      />
      <div class="flex min-w-0 flex-1 flex-col">
        <span class="flex items-center gap-2 text-sm font-medium">
          <span class="truncate">{described().primaryLabel}</span>
          <Show when={session().current}>
            <Badge variant="outline">This device</Badge>
          </Show>
        </span>
        <span class="text-xs text-muted-foreground">
          <Show when={described().deviceInfo}>{(info) => `${info()} · `}</Show>
          <ScopeSummary scopes={session().scopes} name="Client scopes" />
        </span>
      </div>
      <Show when={!session().current}>
        <Button size="xs" variant="destructive-outline" disabled={revoking()} onClick={() => props.list.onRevokeSession(session().sessionId)}>
          {revoking() ? "Revoking…" : "Revoke"}
        </Button>
      </Show>
    </div>
  );
}

export function PairingClientsList(props: PairingClientsListProps) {
  const now = createNow();
  const liveLinks = createMemo(() => sortDesktopPairingLinks(props.links.filter((link) => Date.parse(link.expiresAt) > now())));
  const sessions = createMemo(() => sortDesktopClientSessions(props.sessions));
  return (
    <ScrollArea class="max-h-[22.5rem]">
      <Show when={props.error}>
        <p class="px-4 pt-3 text-xs text-destructive" role="alert">
          {props.error}
        </p>
      </Show>
      <KeyedFor each={liveLinks()} by={(link) => link.id}>
        {(link) => <PairingLinkRow link={link} list={props} now={now} />}
      </KeyedFor>
      <KeyedFor each={sessions()} by={(session) => session.sessionId}>
        {(session) => <ClientSessionRow session={session} list={props} now={now} />}
      </KeyedFor>
      <Show when={liveLinks().length === 0 && sessions().length === 0 && !props.loading}>
        <p class="px-4 py-4 text-sm text-muted-foreground">No pairing links or client sessions.</p>
      </Show>
    </ScrollArea>
  );
}
