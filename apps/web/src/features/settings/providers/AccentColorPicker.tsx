// The accent colour of an instance: a custom colour (saturation-value plane, hue strip, hex field) in a popover,
// the six swatches and a clear button. With a commit delay, choices made in quick succession (a drag in the plane)
// are written once the choosing pauses; a pending choice is still written when the picker goes away.
import PipetteIcon from "lucide-solid/icons/pipette";
import XIcon from "lucide-solid/icons/x";
import { createEffect, createSignal, For, on, onCleanup, Show } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { Input } from "../../../ui/controls/input.tsx";
import { Popover, PopoverPopup, PopoverTrigger } from "../../../ui/popups/popover.tsx";
import { normalizeProviderAccentColor } from "../../modelPicker/index.ts";
import { clampUnit, FALLBACK_ACCENT_COLOR, hexToHsv, hsvToHex, PROVIDER_ACCENT_SWATCHES, selectedAccentSwatch, type Hsv } from "./providerSettingsForm.logic.ts";

export function ProviderAccentColorPicker(props: {
  readonly name: string;
  readonly color: string | undefined;
  readonly onCommit: (color: string) => void;
  readonly description?: string;
  readonly commitDelayMs?: number;
  readonly disabled?: boolean | undefined;
}) {
  const [optimistic, setOptimistic] = createSignal(props.color ?? "");
  let pending: string | undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  createEffect(
    on(
      () => props.color,
      (color) => {
        if (pending === undefined) setOptimistic(color ?? "");
      },
      { defer: true },
    ),
  );
  const flush = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    if (pending === undefined) return;
    const value = pending;
    pending = undefined;
    props.onCommit(value);
  };
  onCleanup(flush);
  const choose = (value: string) => {
    const normalized = normalizeProviderAccentColor(value) ?? "";
    setOptimistic(normalized);
    const delay = props.commitDelayMs ?? 0;
    if (delay <= 0) return props.onCommit(normalized);
    pending = normalized;
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(flush, delay);
  };
  const custom = () => optimistic() !== "" && selectedAccentSwatch(optimistic().toLowerCase()) === "";

  return (
    <div class="flex flex-col gap-1.5" data-slot="provider-accent-color">
      <span class="text-xs font-medium">Accent color</span>
      <div class="flex flex-wrap items-center gap-2">
        <Popover>
          <PopoverTrigger
            class={cn("relative flex size-6 items-center justify-center rounded-full border border-border", custom() && "ring-2 ring-ring ring-offset-2 ring-offset-card")}
            style={{ "background-color": optimistic() || FALLBACK_ACCENT_COLOR }}
            aria-label={`Choose custom accent color for ${props.name}`}
            disabled={props.disabled}
          >
            <PipetteIcon class="size-3 text-white drop-shadow" />
          </PopoverTrigger>
          <PopoverPopup side="bottom" align="start" class="w-60 p-3">
            <CustomColorPanel color={optimistic() || FALLBACK_ACCENT_COLOR} onChange={choose} />
          </PopoverPopup>
        </Popover>
        <div class="flex items-center gap-1.5" role="group" aria-label="Accent swatches">
          <For each={PROVIDER_ACCENT_SWATCHES}>
            {(swatch) => (
              <button
                type="button"
                class={cn("size-6 rounded-full transition-shadow", optimistic().toLowerCase() === swatch && "ring-2 ring-offset-2 ring-offset-card")}
                style={{ "background-color": swatch, "--tw-ring-color": swatch }}
                aria-label={`Select ${swatch} color`}
                aria-pressed={optimistic().toLowerCase() === swatch}
                disabled={props.disabled}
                onClick={() => choose(swatch)}
              />
            )}
          </For>
        </div>
        <button
          type="button"
          class={cn("flex size-6 items-center justify-center rounded-full text-muted-foreground hover:text-foreground", optimistic() === "" && "pointer-events-none opacity-0")}
          aria-label={`Clear accent color for ${props.name}`}
          aria-hidden={optimistic() === "" ? "true" : undefined}
          tabindex={optimistic() === "" ? -1 : undefined}
          disabled={props.disabled}
          onClick={() => choose("")}
        >
          <XIcon class="size-3.5" />
        </button>
      </div>
      <Show when={props.description}>
        <p class="text-xs text-muted-foreground">{props.description}</p>
      </Show>
    </div>
  );
}

function CustomColorPanel(props: { readonly color: string; readonly onChange: (hex: string) => void }) {
  const [hsv, setHsv] = createSignal<Hsv>(hexToHsv(props.color));
  const [hex, setHex] = createSignal(props.color);
  createEffect(
    on(
      () => props.color,
      (color) => {
        setHsv(hexToHsv(color));
        setHex(color);
      },
      { defer: true },
    ),
  );
  const apply = (next: Hsv) => {
    setHsv(next);
    props.onChange(hsvToHex(next));
  };
  const drag = (read: (event: PointerEvent, box: DOMRect) => Hsv) => ({
    onPointerDown: (event: PointerEvent) => {
      const target = event.currentTarget as HTMLElement;
      target.setPointerCapture(event.pointerId);
      apply(read(event, target.getBoundingClientRect()));
    },
    onPointerMove: (event: PointerEvent) => {
      const target = event.currentTarget as HTMLElement;
      if (target.hasPointerCapture(event.pointerId)) apply(read(event, target.getBoundingClientRect()));
    },
  });
  const plane = drag((event, box) => ({ ...hsv(), s: clampUnit((event.clientX - box.left) / box.width), v: 1 - clampUnit((event.clientY - box.top) / box.height) }));
  const strip = drag((event, box) => ({ ...hsv(), h: clampUnit((event.clientX - box.left) / box.width) * 360 }));
  return (
    <div class="flex flex-col gap-2">
      <div
        class="relative h-28 w-full cursor-crosshair touch-none rounded-md"
        style={{
          "background-color": `hsl(${hsv().h} 100% 50%)`,
          "background-image": "linear-gradient(to top, #000, transparent), linear-gradient(to right, #fff, transparent)",
        }}
        data-slot="accent-plane"
        onPointerDown={plane.onPointerDown}
        onPointerMove={plane.onPointerMove}
      >
        <span class="pointer-events-none absolute size-3 -translate-1/2 rounded-full border-2 border-white shadow" style={{ left: `${hsv().s * 100}%`, top: `${(1 - hsv().v) * 100}%` }} />
      </div>
      <div
        class="relative h-3 w-full cursor-pointer touch-none rounded-full"
        style={{ "background-image": "linear-gradient(to right, #f00, #ff0, #0f0, #0ff, #00f, #f0f, #f00)" }}
        data-slot="accent-hue"
        onPointerDown={strip.onPointerDown}
        onPointerMove={strip.onPointerMove}
      >
        <span class="pointer-events-none absolute top-1/2 size-3 -translate-1/2 rounded-full border-2 border-white shadow" style={{ left: `${(hsv().h / 360) * 100}%` }} />
      </div>
      <Input
        size="sm"
        aria-label="Custom hex accent color"
        spellcheck={false}
        value={hex()}
        onInput={(event) => {
          const text = event.currentTarget.value;
          setHex(text);
          if (/^#[0-9a-fA-F]{6}$/u.test(text)) props.onChange(text);
        }}
      />
    </div>
  );
}
