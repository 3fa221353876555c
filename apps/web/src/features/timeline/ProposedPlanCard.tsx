// A plan an agent proposed in plan mode: a "Plan" badge and its title, the plan as Markdown (a preview when long),
// and a menu to copy it, download it or save it into the thread's workspace.
import type { ScopedThreadRef } from "@kavri/client-runtime";
import { isAtomCommandInterrupted, squashAtomCommandFailure } from "@kavri/client-runtime/state/commands";
import { Exit } from "effect";
import EllipsisIcon from "lucide-solid/icons/ellipsis";
import { createMemo, createSignal, Show, type JSX } from "solid-js";
import { ChunkBoundary } from "../../ui/boundary/lazyChunk.ts";
import {
  buildCollapsedProposedPlanPreviewMarkdown,
  buildProposedPlanMarkdownFilename,
  canCollapsePlan,
  downloadPlanAsTextFile,
  normalizePlanMarkdownForExport,
  PLAN_PREVIEW_LINES,
  proposedPlanTitle,
  stripDisplayedPlanMarkdown,
} from "./proposedPlan.ts";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { LazyChatMarkdown } from "../markdown/index.ts";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../ui/popups/dialog.tsx";
import { Menu, MenuItem, MenuPopup, MenuTrigger } from "../../ui/popups/menu.tsx";
import { toastManager } from "../../ui/toast/toast.ts";
import { writeTextToClipboard } from "../../lib/clipboard.ts";
import { cn } from "../../lib/cn.ts";

export interface ProposedPlanCardProps {
  readonly planMarkdown: string;
  readonly environmentId: string | null;
  readonly threadRef?: ScopedThreadRef | undefined;
  readonly cwd?: string | undefined;
  readonly workspaceRoot?: string | undefined;
}

const errorMessage = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export function ProposedPlanCard(props: ProposedPlanCardProps): JSX.Element {
  // Outside the started app (a playground page) there is no project writer; saving then fails softly.
  const optional = <A,>(read: () => A): A | null => {
    try {
      return read();
    } catch {
      return null;
    }
  };
  const atoms = optional(useAppAtoms);
  const registry = optional(useAtomRegistry);
  const [expanded, setExpanded] = createSignal(false);
  const [copied, setCopied] = createSignal(false);
  const [dialogOpen, setDialogOpen] = createSignal(false);
  const [savePath, setSavePath] = createSignal("");
  const [saving, setSaving] = createSignal(false);
  const title = createMemo(() => proposedPlanTitle(props.planMarkdown) ?? "Proposed plan");
  const displayed = createMemo(() => stripDisplayedPlanMarkdown(props.planMarkdown));
  const collapsible = createMemo(() => canCollapsePlan(props.planMarkdown));
  const shown = () =>
    collapsible() && !expanded() ? buildCollapsedProposedPlanPreviewMarkdown(props.planMarkdown, { maxLines: PLAN_PREVIEW_LINES }) : displayed();
  const exported = () => normalizePlanMarkdownForExport(props.planMarkdown);
  const filename = () => buildProposedPlanMarkdownFilename(props.planMarkdown);

  const copy = async () => {
    try {
      await writeTextToClipboard(exported(), "plan");
      setCopied(true);
      setTimeout(() => setCopied(false), 1000);
    } catch (error) {
      toastManager.add({ type: "error", title: "Could not copy plan", description: errorMessage(error, "An error occurred while copying.") });
    }
  };
  const openSave = () => {
    if (!props.workspaceRoot) {
      toastManager.add({ type: "error", title: "Workspace path is unavailable", description: "This thread does not have a workspace path to save into." });
      return;
    }
    if (savePath().trim() === "") setSavePath(filename());
    setDialogOpen(true);
  };
  const save = async () => {
    const relativePath = savePath().trim();
    if (relativePath === "") {
      toastManager.add({ type: "warning", title: "Enter a workspace path" });
      return;
    }
    const root = props.workspaceRoot;
    if (!root || !atoms || !registry || !props.environmentId) {
      toastManager.add({ type: "error", title: "Could not save plan", description: "An error occurred while saving." });
      return;
    }
    setSaving(true);
    const result = await atoms.projectEnvironment.writeFile.run(registry, {
      environmentId: props.environmentId,
      input: { cwd: root, relativePath, contents: exported() },
    });
    setSaving(false);
    if (Exit.isSuccess(result)) {
      setDialogOpen(false);
      toastManager.add({ type: "success", title: "Plan saved to workspace", description: relativePath });
    } else if (!isAtomCommandInterrupted(result)) {
      toastManager.add({
        type: "error",
        title: "Could not save plan",
        description: errorMessage(squashAtomCommandFailure(result.cause), "An error occurred while saving."),
      });
    }
  };

  return (
    <div class="rounded-xl border border-border bg-card p-3 text-sm" data-proposed-plan="">
      <div class="mb-2 flex items-center gap-2">
        <span class="rounded-md bg-info/15 px-1.5 py-0.5 text-[11px] font-medium text-info">Plan</span>
        <span class="min-w-0 flex-1 truncate font-medium" data-plan-title="">
          {title()}
        </span>
        <Menu>
          <MenuTrigger aria-label="Plan actions" class="inline-flex size-6 items-center justify-center rounded-md hover:bg-accent">
            <EllipsisIcon class="size-4" aria-hidden="true" />
          </MenuTrigger>
          <MenuPopup>
            <MenuItem closeOnClick={false} onClick={() => void copy()}>
              {copied() ? "Copied!" : "Copy to clipboard"}
            </MenuItem>
            <MenuItem onClick={() => downloadPlanAsTextFile(filename(), exported())}>Download as markdown</MenuItem>
            <MenuItem disabled={!props.workspaceRoot || saving()} onClick={openSave}>
              Save to workspace
            </MenuItem>
          </MenuPopup>
        </Menu>
      </div>
      <div
        class={cn("relative", collapsible() && !expanded() && "max-h-[26rem] overflow-hidden")}
        style={
          collapsible() && !expanded()
            ? { "mask-image": "linear-gradient(to bottom, black calc(100% - 3rem), transparent)" }
            : undefined
        }
      >
        <ChunkBoundary fallback={<p class="whitespace-pre-wrap text-sm">{shown()}</p>}>
          <LazyChatMarkdown text={shown()} cwd={props.cwd} threadRef={props.threadRef} />
        </ChunkBoundary>
      </div>
      <Show when={collapsible()}>
        <button type="button" data-scroll-anchor-ignore="" class="mt-2 text-xs text-muted-foreground hover:text-foreground" onClick={() => setExpanded(!expanded())}>
          {expanded() ? "Collapse plan" : "Expand plan"}
        </button>
      </Show>
      <Dialog open={dialogOpen()} onOpenChange={(open) => !saving() && setDialogOpen(open)}>
        <DialogPopup>
          <DialogHeader>
            <DialogTitle>Save plan to workspace</DialogTitle>
            <DialogDescription>Enter a path relative to {props.workspaceRoot}.</DialogDescription>
          </DialogHeader>
          <DialogPanel>
            <label class="flex flex-col gap-1 text-sm">
              <span>Workspace path</span>
              <input
                class="w-full rounded-md border border-input bg-background px-2 py-1"
                value={savePath()}
                onInput={(event) => setSavePath(event.currentTarget.value)}
              />
            </label>
          </DialogPanel>
          <DialogFooter>
            <button
              type="button"
              class="rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground disabled:opacity-60"
              disabled={saving()}
              onClick={() => void save()}
            >
              {saving() ? "Saving..." : "Save"}
            </button>
          </DialogFooter>
        </DialogPopup>
      </Dialog>
    </div>
  );
}
