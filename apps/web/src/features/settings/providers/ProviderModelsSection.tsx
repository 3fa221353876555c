// The "Models" block of an expanded card: every model the instance offers, favourites first, with reordering,
// hiding of built-in models and custom slugs. It owns its input and error and writes nothing itself.
import ArrowDownIcon from "lucide-solid/icons/arrow-down";
import ArrowUpIcon from "lucide-solid/icons/arrow-up";
import EyeIcon from "lucide-solid/icons/eye";
import EyeOffIcon from "lucide-solid/icons/eye-off";
import InfoIcon from "lucide-solid/icons/info";
import StarIcon from "lucide-solid/icons/star";
import Trash2Icon from "lucide-solid/icons/trash";
import { createMemo, createSignal, For, onCleanup, Show } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { Button, buttonVariants } from "../../../ui/controls/button.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { Tooltip, TOOLTIP_OPEN_DELAY, TooltipPopup } from "../../../ui/popups/tooltip.tsx";
import { sortModelsForProviderInstance } from "../../modelPicker/index.ts";
import { customModelPlaceholder, modelCapabilityTags, moveModel, modelCountLabel, validateCustomModel, type DisplayModel } from "./providerModels.logic.ts";

export interface ProviderModelsSectionProps {
  readonly instanceId: string;
  readonly driverKind: string | undefined;
  readonly models: readonly DisplayModel[];
  readonly customSlugs: readonly string[];
  readonly hidden: readonly string[];
  readonly favorites: readonly string[];
  readonly order: readonly string[];
  readonly onCustomSlugsChange: (slugs: string[]) => void;
  readonly onHiddenChange: (slugs: string[]) => void;
  readonly onFavoritesChange: (slugs: string[]) => void;
  readonly onOrderChange: (slugs: string[]) => void;
  readonly disabled?: boolean | undefined;
}

// Rows carry plain buttons with their hint in `data-hint`; one tooltip per list shows the hint of the button under
// the mouse or in focus. A kit tooltip per button made expanding every card take seconds with 200 models.
const ICON_ACTION_CLASS = buttonVariants({ variant: "ghost", size: "icon-xs" });

function IconAction(props: { readonly label: string; readonly tooltip: string; readonly disabled?: boolean | undefined; readonly onClick: () => void; readonly children: any; readonly class?: string | undefined }) {
  return (
    <button type="button" data-hint={props.tooltip} aria-label={props.label} disabled={props.disabled} class={cn(ICON_ACTION_CLASS, "text-muted-foreground", props.class)} onClick={() => props.onClick()}>
      {props.children}
    </button>
  );
}

/** The one tooltip of a list: follows `data-hint` elements under the mouse (after the usual delay) or in focus. */
function createSharedHint() {
  const [hint, setHint] = createSignal<{ readonly anchor: Element; readonly text: string }>();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let pending: Element | undefined;
  const request = (target: EventTarget | null, delay: number) => {
    const element = target instanceof Element ? (target.closest("[data-hint]") ?? undefined) : undefined;
    if (element !== undefined && (element === pending || element === hint()?.anchor)) return;
    clearTimeout(timer);
    pending = element;
    if (!element) return setHint(undefined);
    const show = () => setHint({ anchor: element, text: element.getAttribute("data-hint") ?? "" });
    if (delay <= 0 || hint()) show();
    else timer = setTimeout(show, delay);
  };
  onCleanup(() => clearTimeout(timer));
  const handlers = {
    onPointerOver: (event: PointerEvent) => event.pointerType === "mouse" && request(event.target, TOOLTIP_OPEN_DELAY),
    onPointerLeave: () => request(null, 0),
    onPointerDown: () => {
      clearTimeout(timer);
      pending = undefined;
      setHint(undefined);
    },
    onFocusIn: (event: FocusEvent) => event.target instanceof Element && event.target.matches(":focus-visible") && request(event.target, 0),
    onFocusOut: () => request(null, 0),
  };
  const view = () => (
    <Tooltip open={hint() !== undefined} onOpenChange={(open) => !open && handlers.onPointerDown()}>
      <TooltipPopup side="top" anchor={hint()?.anchor}>
        {hint()?.text}
      </TooltipPopup>
    </Tooltip>
  );
  return { handlers, view };
}

export function ProviderModelsSection(props: ProviderModelsSectionProps) {
  const [input, setInput] = createSignal("");
  const [error, setError] = createSignal<string | null>(null);
  const hint = createSharedHint();
  let list: HTMLDivElement | undefined;
  const favoriteSet = createMemo(() => new Set(props.favorites));
  const hiddenSet = createMemo(() => new Set(props.hidden));
  const rows = createMemo(() => sortModelsForProviderInstance(props.models, { favoriteModels: favoriteSet(), modelOrder: props.order, groupFavorites: true }));
  const shownOrder = () => rows().map((model) => model.slug);

  const scrollToEnd = () => {
    requestAnimationFrame(() => list?.scrollTo({ top: list.scrollHeight, behavior: "smooth" }));
    if (!list) return;
    const observer = new MutationObserver(() => {
      observer.disconnect();
      list?.scrollTo({ top: list.scrollHeight, behavior: "smooth" });
    });
    observer.observe(list, { childList: true, subtree: true });
    setTimeout(() => observer.disconnect(), 2_000);
  };

  const add = () => {
    const result = validateCustomModel(input(), props.models, props.customSlugs);
    if ("error" in result) return setError(result.error);
    props.onCustomSlugsChange([...props.customSlugs, result.slug]);
    setInput("");
    setError(null);
    scrollToEnd();
  };
  const remove = (slug: string) => {
    props.onCustomSlugsChange(props.customSlugs.filter((entry) => entry !== slug));
    props.onOrderChange(props.order.filter((entry) => entry !== slug));
    props.onFavoritesChange(props.favorites.filter((entry) => entry !== slug));
    setError(null);
  };
  const toggle = (list: readonly string[], slug: string) => (list.includes(slug) ? list.filter((entry) => entry !== slug) : [...list, slug]);

  return (
    <div class="flex flex-col gap-2" data-slot="provider-models">
      <div>
        <h4 class="text-xs font-medium">Models</h4>
        <p class="text-xs text-muted-foreground">{modelCountLabel(props.models.length)}</p>
      </div>
      <div
        ref={list}
        class={cn("max-h-40 overflow-y-auto rounded-lg border border-border/60", rows().length === 0 && "hidden")}
        onPointerOver={hint.handlers.onPointerOver}
        onPointerLeave={hint.handlers.onPointerLeave}
        onPointerDown={hint.handlers.onPointerDown}
        onFocusIn={hint.handlers.onFocusIn}
        onFocusOut={hint.handlers.onFocusOut}
      >
        <For each={rows()}>
          {(model) => {
            const favorite = () => favoriteSet().has(model.slug);
            const hidden = () => !model.isCustom && hiddenSet().has(model.slug);
            const tags = () => modelCapabilityTags(model);
            const canMove = (direction: -1 | 1) => moveModel(shownOrder(), favoriteSet(), model.slug, direction) !== null;
            const move = (direction: -1 | 1) => {
              const next = moveModel(shownOrder(), favoriteSet(), model.slug, direction);
              if (next) props.onOrderChange(next);
            };
            return (
              <div class="flex items-center gap-2 border-t border-border/40 px-2 py-1 first:border-t-0" data-model-slug={model.slug}>
                <span class={cn("min-w-0 flex-1 truncate text-xs", hidden() && "text-muted-foreground line-through")}>{model.name}</span>
                <Show when={hidden()}>
                  <span class="rounded bg-muted px-1 text-[10px] text-muted-foreground">hidden</span>
                </Show>
                <Show when={model.isCustom}>
                  <span class="rounded bg-muted px-1 text-[10px] text-muted-foreground">custom</span>
                </Show>
                <Show when={tags().length > 0 || model.name !== model.slug}>
                  <button
                    type="button"
                    class="text-muted-foreground"
                    aria-label={`Details for ${model.name}`}
                    data-hint={[model.slug, ...(tags().length > 0 ? [tags().join(", ")] : [])].join(" · ")}
                  >
                    <InfoIcon class="size-3" />
                  </button>
                </Show>
                <IconAction
                  label={favorite() ? `Remove ${model.name} from favorites` : `Add ${model.name} to favorites`}
                  tooltip={favorite() ? "Remove from favorites" : "Add to favorites"}
                  disabled={props.disabled}
                  class={favorite() ? "text-yellow-500" : undefined}
                  onClick={() => props.onFavoritesChange(toggle(props.favorites, model.slug))}
                >
                  <StarIcon class={cn("size-3", favorite() && "fill-current")} />
                </IconAction>
                <IconAction label={`Move ${model.name} up`} tooltip="Move up" disabled={props.disabled || !canMove(-1)} onClick={() => move(-1)}>
                  <ArrowUpIcon class="size-3" />
                </IconAction>
                <IconAction label={`Move ${model.name} down`} tooltip="Move down" disabled={props.disabled || !canMove(1)} onClick={() => move(1)}>
                  <ArrowDownIcon class="size-3" />
                </IconAction>
                <Show
                  when={model.isCustom}
                  fallback={
                    <IconAction
                      label={hidden() ? `Show ${model.name}` : `Hide ${model.name}`}
                      tooltip={hidden() ? "Show in picker" : "Hide from picker"}
                      disabled={props.disabled}
                      onClick={() => props.onHiddenChange(toggle(props.hidden, model.slug))}
                    >
                      {hidden() ? <EyeIcon class="size-3" /> : <EyeOffIcon class="size-3" />}
                    </IconAction>
                  }
                >
                  <IconAction label={`Remove ${model.slug}`} tooltip="Remove custom model" disabled={props.disabled} onClick={() => remove(model.slug)}>
                    <Trash2Icon class="size-3" />
                  </IconAction>
                </Show>
              </div>
            );
          }}
        </For>
      </div>
      {hint.view()}
      <div class="flex items-center gap-2">
        <Input
          id={`provider-instance-${props.instanceId}-custom-model`}
          size="sm"
          class="flex-1"
          spellcheck={false}
          aria-label="Custom model slug"
          placeholder={customModelPlaceholder(props.driverKind)}
          value={input()}
          disabled={props.disabled}
          aria-invalid={error() !== null ? "true" : undefined}
          onInput={(event) => {
            setInput(event.currentTarget.value);
            setError(null);
          }}
          onKeyDown={(event) => {
            if (event.key !== "Enter") return;
            event.preventDefault();
            add();
          }}
        />
        <Button size="sm" variant="outline" disabled={props.disabled} onClick={add}>
          Add
        </Button>
      </div>
      <Show when={error()}>
        <p class="text-xs text-destructive" role="alert">
          {error()}
        </p>
      </Show>
    </div>
  );
}
