// The branch scope's comparison target: "Automatic" or a branch, local and remote paired, searched by name.
import ArrowRightIcon from "lucide-solid/icons/arrow-right";
import CheckIcon from "lucide-solid/icons/check";
import type { VcsListRefsResult } from "@kavri/contracts";
import { createMemo, createSignal, For, Show, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { Popover, PopoverPopup, PopoverTrigger } from "../../ui/popups/popover.tsx";
import { baseRefChoiceValue, buildBaseRefChoices, filterBaseRefChoices } from "./baseRefChoices.logic.ts";
import { createBaseRefList } from "./diffPanelData.ts";

export function BaseRefPicker(props: {
  readonly environmentId: string;
  readonly cwd: string | null;
  readonly headRef: string | null;
  /** Null while the base is automatic and the server named none. */
  readonly baseRef: string | null;
  readonly onSelect: (baseRef: string | null) => void;
}): JSX.Element {
  const [open, setOpen] = createSignal(false);
  const [query, setQuery] = createSignal("");
  const local = createBaseRefList(() => props.environmentId, () => (open() ? props.cwd : null), "local", query);
  const remote = createBaseRefList(() => props.environmentId, () => (open() ? props.cwd : null), "remote", query);
  // A new search shows the last answer for this folder, filtered here, until its own arrives: the list never
  // blanks (nor claims no match) while the server looks.
  const kept = (list: { readonly value: VcsListRefsResult | undefined }) =>
    createMemo<{ readonly cwd: string | null; readonly value: VcsListRefsResult | undefined }>(
      (previous) => {
        const cwd = props.cwd;
        if (list.value !== undefined) return { cwd, value: list.value };
        return previous.cwd === cwd ? previous : { cwd, value: undefined };
      },
      { cwd: null, value: undefined },
    );
  const localRefs = kept(local);
  const remoteRefs = kept(remote);
  const searching = () => local.loading || remote.loading;
  const choices = createMemo(() =>
    filterBaseRefChoices(
      buildBaseRefChoices({
        localRefs: (localRefs().value?.refs ?? []).filter((ref) => !ref.isRemote),
        remoteRefs: (remoteRefs().value?.refs ?? []).filter((ref) => ref.isRemote),
        headRef: props.headRef,
      }),
      query(),
    ),
  );
  const head = () => props.headRef ?? "HEAD";
  const base = () => props.baseRef ?? "Automatic";
  const choose = (value: string | null) => {
    props.onSelect(value);
    setOpen(false);
  };
  return (
    <Popover
      open={open()}
      onOpenChange={(next) => {
        setOpen(next);
        if (!next) setQuery("");
      }}
    >
      <PopoverTrigger
        aria-label={`Change comparison target. Currently ${base()}`}
        class="inline-flex h-7 min-w-0 items-center gap-1 rounded-md px-2 text-xs text-muted-foreground hover:bg-accent hover:text-foreground"
        data-testid="diff-base-ref-trigger"
      >
        <span class="truncate" title={`Comparing ${head()} against ${base()}`}>
          {head()}
        </span>
        <ArrowRightIcon class="size-3 shrink-0" aria-hidden="true" />
        <span class="truncate font-medium text-foreground">{base()}</span>
      </PopoverTrigger>
      <PopoverPopup side="bottom" align="start" class="w-80 p-0" aria-label={`Comparing ${head()} against ${base()}`}>
        <div class="border-b border-border/70 px-3 py-2 text-xs font-medium">
          {head()} → {base()}
        </div>
        <input
          type="text"
          value={query()}
          onInput={(event) => setQuery(event.currentTarget.value)}
          placeholder="Search refs..."
          class="w-full border-b border-border/70 bg-transparent px-3 py-2 text-sm outline-none"
          data-testid="diff-base-ref-search"
        />
        <div class="grid grid-cols-[1fr_auto] px-3 pt-2 text-[11px] text-muted-foreground uppercase">
          <span>Branch</span>
          <span>Remote</span>
        </div>
        <div class="max-h-72 overflow-auto p-1" role="listbox">
          <Show when={query().trim() === ""}>
            <button type="button" role="option" class="flex w-full rounded px-2 py-1.5 text-start text-sm hover:bg-accent" onClick={() => choose(null)}>
              Automatic
            </button>
          </Show>
          <For each={choices()} fallback={<Show when={!searching()}><p class="px-2 py-3 text-center text-xs text-muted-foreground">No matching refs.</p></Show>}>
            {(choice) => {
              const value = () => baseRefChoiceValue(choice, props.baseRef);
              const usingRemote = () => choice.remoteName !== null && choice.remoteName === props.baseRef;
              return (
                <div
                  role="option"
                  aria-selected={value() === props.baseRef}
                  class={cn("flex w-full items-center gap-2 rounded px-2 py-1.5 text-sm hover:bg-accent", value() === props.baseRef && "bg-accent/60")}
                  data-base-ref={value()}
                >
                  <button type="button" class="min-w-0 flex-1 truncate text-start" onClick={() => choose(value())}>
                    {choice.label}
                  </button>
                  <Show
                    when={choice.localName !== null}
                    fallback={
                      <span title="Remote only" class="text-muted-foreground">
                        <CheckIcon class="size-3.5" aria-label="Remote only" />
                      </span>
                    }
                  >
                    <Show when={choice.remoteName}>
                      <input
                        type="checkbox"
                        role="switch"
                        aria-label={`Use remote version of ${choice.label}`}
                        checked={usingRemote()}
                        onChange={(event) => choose(event.currentTarget.checked ? choice.remoteName : choice.localName)}
                      />
                    </Show>
                  </Show>
                </div>
              );
            }}
          </For>
        </div>
      </PopoverPopup>
    </Popover>
  );
}
