// The "mcp" surface: the MCP servers the thread's running agent process loaded, polled while shown, with their state,
// scope, version, error and tools, and per row the controls to reconnect, disable or enable it.
import { Atom, Result } from "@effect-atom/atom";
import type { AtomCommand } from "@kavri/client-runtime";
import type { OrchestrationListMcpServersResult, OrchestrationMcpServerStatus } from "@kavri/contracts";
import ChevronRightIcon from "lucide-solid/icons/chevron-right";
import RefreshCwIcon from "lucide-solid/icons/refresh-cw";
import { createMemo, createSignal, For, Show, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { createAtomCommand, createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import {
  keepSameNames,
  MCP_CONTROL_LABELS,
  MCP_STATUS_DISPLAY,
  mcpControlsFor,
  mcpEmptyState,
  mcpToolCountLabel,
  RELOAD_TOOLS_TOOLTIP,
  type McpControlAction,
  type McpStatusTone,
} from "./mcpPanel.logic.ts";

export interface McpPanelProps {
  readonly environmentId: string;
  readonly threadId: string | null;
  readonly canReloadTools: boolean;
  readonly reloadToolsPending: boolean;
  readonly onReloadTools: () => void;
}

type ListAtom = Atom.Atom<Result.Result<OrchestrationListMcpServersResult, unknown>>;
const IDLE = Atom.make(Result.initial()) as unknown as ListAtom;

const DOT: Record<McpStatusTone, string> = {
  success: "bg-success",
  info: "bg-info",
  destructive: "bg-destructive",
  warning: "bg-warning",
  muted: "bg-muted-foreground/50",
};
const TEXT: Record<McpStatusTone, string> = {
  success: "text-success",
  info: "text-info",
  destructive: "text-destructive",
  warning: "text-warning",
  muted: "text-muted-foreground",
};

const buttonClass =
  "inline-flex h-6 items-center rounded-md border border-border px-2 text-xs hover:bg-accent disabled:pointer-events-none disabled:opacity-50";

export function McpPanel(props: McpPanelProps): JSX.Element {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const controlMcpServer = createAtomCommand(atoms.threadEnvironment.controlMcpServer as unknown as AtomCommand<unknown, unknown>);
  const listAtom = createMemo(() =>
    props.threadId === null ? IDLE : (atoms.orchestrationEnvironment.mcpServers({ environmentId: props.environmentId, input: { threadId: props.threadId } }) as ListAtom),
  );
  const result = createAtomValue(listAtom);
  const answer = createMemo(() => {
    const current = result();
    return Result.isSuccess(current) ? current.value : undefined;
  });
  const empty = () => mcpEmptyState({ hasThread: props.threadId !== null, result: answer() });
  // Rows follow the names only: a poll that returns fresh objects keeps every row (and its open tool list).
  const names = createMemo<ReadonlyArray<string>>((previous) => keepSameNames(previous, (answer()?.servers ?? []).map((server) => server.name)), []);
  const serverNamed = (name: string) => answer()?.servers.find((server) => server.name === name);
  const [inFlight, setInFlight] = createSignal<string | null>(null);
  const refresh = () => registry.refresh(listAtom());

  const control = async (server: string, action: McpControlAction) => {
    const threadId = props.threadId;
    if (threadId === null) return;
    setInFlight(server);
    try {
      await controlMcpServer({ environmentId: props.environmentId, input: { threadId, serverName: server, action } });
      refresh();
    } finally {
      setInFlight(null);
    }
  };

  return (
    <div class="flex min-h-0 flex-1 flex-col" data-testid="mcp-panel">
      <div class="flex h-9 shrink-0 items-center gap-2 border-b border-border px-3">
        <span class="font-medium text-sm">MCP servers</span>
        <Show when={answer()?.available}>
          <span class="text-muted-foreground text-xs" data-testid="mcp-server-count">
            {answer()!.servers.length}
          </span>
        </Show>
        <span class="flex-1" />
        <Show when={props.canReloadTools}>
          <button type="button" class={buttonClass} title={RELOAD_TOOLS_TOOLTIP} disabled={props.reloadToolsPending} onClick={() => props.onReloadTools()}>
            {props.reloadToolsPending ? "Reloading..." : "Reload tools"}
          </button>
        </Show>
        <button
          type="button"
          class="inline-flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground"
          aria-label="Refresh MCP servers"
          title="Refresh"
          onClick={refresh}
        >
          <RefreshCwIcon class="size-3.5" />
        </button>
      </div>
      <Show
        when={empty() === null}
        fallback={
          <div class="flex flex-1 flex-col items-center justify-center gap-1 p-6 text-center" data-testid="mcp-empty">
            <p class="font-medium text-sm">{empty()!.title}</p>
            <p class="max-w-80 text-muted-foreground text-xs">{empty()!.description}</p>
          </div>
        }
      >
        <ul class="min-h-0 flex-1 divide-y divide-border overflow-auto">
          <For each={names()}>
            {(name) => <McpServerRow server={() => serverNamed(name)} locked={inFlight() === name} onControl={(action) => void control(name, action)} />}
          </For>
        </ul>
      </Show>
    </div>
  );
}

function McpServerRow(props: {
  readonly server: () => OrchestrationMcpServerStatus | undefined;
  readonly locked: boolean;
  readonly onControl: (action: McpControlAction) => void;
}): JSX.Element {
  const [toolsOpen, setToolsOpen] = createSignal(false);
  return (
    <Show when={props.server()}>
      {(server) => {
        const display = () => MCP_STATUS_DISPLAY[server().status];
        const tools = () => server().tools ?? [];
        return (
          <li class="flex flex-col gap-1 px-3 py-2" data-testid="mcp-server" data-server-name={server().name} data-status={server().status}>
            <div class="flex items-center gap-2">
              <span class={cn("size-2 shrink-0 rounded-full", DOT[display().tone])} aria-hidden="true" />
              <span class="truncate font-medium text-sm">{server().name}</span>
              <Show when={server().scope}>
                <span class="rounded border border-border px-1 text-[10px] text-muted-foreground">{server().scope}</span>
              </Show>
              <span class={cn("text-xs", TEXT[display().tone])}>{display().label}</span>
              <span class="flex-1" />
              <For each={mcpControlsFor(server().status)}>
                {(action) => (
                  <button type="button" class={buttonClass} disabled={props.locked} onClick={() => props.onControl(action)}>
                    {MCP_CONTROL_LABELS[action]}
                  </button>
                )}
              </For>
            </div>
            <Show when={server().error}>
              <p class="text-destructive text-xs">{server().error}</p>
            </Show>
            <div class="flex items-center gap-2 text-muted-foreground text-xs">
              <Show when={server().version}>
                <span>v{server().version}</span>
              </Show>
              <Show when={tools().length > 0}>
                <button
                  type="button"
                  class="inline-flex items-center gap-1 hover:text-foreground"
                  aria-expanded={toolsOpen()}
                  onClick={() => setToolsOpen((open) => !open)}
                >
                  <ChevronRightIcon class={cn("size-3 transition-transform", toolsOpen() && "rotate-90")} />
                  {mcpToolCountLabel(tools().length)}
                </button>
              </Show>
            </div>
            <Show when={toolsOpen() && tools().length > 0}>
              <ul class="flex flex-col gap-1 ps-4" data-testid="mcp-tools">
                <For each={tools()}>
                  {(tool) => (
                    <li class="text-xs">
                      <span class="font-mono">{tool.name}</span>
                      <Show when={tool.readOnly}>
                        <span class="ms-1.5 rounded border border-border px-1 text-[10px] text-muted-foreground">read-only</span>
                      </Show>
                      <Show when={tool.description}>
                        <p class="line-clamp-2 text-muted-foreground">{tool.description}</p>
                      </Show>
                    </li>
                  )}
                </For>
              </ul>
            </Show>
          </li>
        );
      }}
    </Show>
  );
}
