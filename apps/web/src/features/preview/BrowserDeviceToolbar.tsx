// The bar above a fixed viewport: device preset, width and height, aspect-ratio lock, rotate, and back to fill.
import LockIcon from "lucide-solid/icons/lock";
import LockOpenIcon from "lucide-solid/icons/lock-open";
import RotateIcon from "lucide-solid/icons/rotate-ccw-square";
import XIcon from "lucide-solid/icons/x";
import type { PreviewViewportSetting } from "@kavri/contracts";
import { PREVIEW_VIEWPORT_PRESETS, resolvePreviewViewport } from "@kavri/shared/preview";
import { Either } from "effect";
import { createSignal, For, Show, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import {
  BROWSER_DEVICE_TOOLBAR_HEIGHT,
  isValidViewportSize,
  resizeFreeformViewport,
  rotateViewportSetting,
  type FixedViewportSetting,
} from "./previewViewport.logic.ts";

const RESPONSIVE = "responsive";

export function BrowserDeviceToolbar(props: {
  readonly setting: FixedViewportSetting;
  readonly width: number;
  readonly locked: boolean;
  readonly onLockChange: (locked: boolean) => void;
  /** Resolves true when the change was applied. */
  readonly onChange: (setting: PreviewViewportSetting, locked?: boolean) => Promise<boolean>;
}): JSX.Element {
  const [pending, setPending] = createSignal(false);
  // The texts as typed; with the ratio locked, also the size they resolve to (the typed side may be out of reach).
  const [custom, setCustom] = createSignal<{ width: string; height: string; resolved?: { width: number; height: number } } | null>(null);
  const shown = () => custom() ?? { width: String(props.setting.width), height: String(props.setting.height) };
  const parsed = () => shown().resolved ?? { width: Number(shown().width), height: Number(shown().height) };
  const valid = () => isValidViewportSize(parsed().width, parsed().height);
  const ratio = () => props.setting.width / props.setting.height;

  const apply = async (setting: PreviewViewportSetting, locked?: boolean) => {
    setPending(true);
    try {
      if (await props.onChange(setting, locked)) setCustom(null);
    } finally {
      setPending(false);
    }
  };
  const applyCustom = () => {
    const size = parsed();
    if (!valid() || (size.width === props.setting.width && size.height === props.setting.height)) {
      setCustom(null);
      return;
    }
    void apply({ _tag: "freeform", width: size.width, height: size.height });
  };
  const typed = (side: "width" | "height", text: string) => {
    const next: { width: string; height: string; resolved?: { width: number; height: number } } = { width: shown().width, height: shown().height, [side]: text };
    const value = Number(text);
    if (props.locked && Number.isInteger(value) && value >= 240 && value <= 3840) {
      const start = { width: props.setting.width, height: props.setting.height };
      const moved =
        side === "width"
          ? resizeFreeformViewport(start, { x: value - start.width, y: 0 }, 1, "east", ratio())
          : resizeFreeformViewport(start, { x: 0, y: value - start.height }, 1, "south", ratio());
      next.width = side === "width" ? text : String(moved.width);
      next.height = side === "height" ? text : String(moved.height);
      next.resolved = moved;
    }
    setCustom(next);
  };
  const presetValue = () => {
    const setting = props.setting;
    return setting._tag === "preset" && PREVIEW_VIEWPORT_PRESETS.some((preset) => preset.id === setting.presetId) ? setting.presetId : RESPONSIVE;
  };
  const choosePreset = (value: string) => {
    if (value === RESPONSIVE) {
      if (props.setting._tag === "preset") void apply({ _tag: "freeform", width: props.setting.width, height: props.setting.height });
      return;
    }
    const resolved = resolvePreviewViewport({ mode: "preset", preset: value });
    if (Either.isRight(resolved)) void apply(resolved.right, props.locked ? true : undefined);
  };
  const rotate = () => {
    const size = parsed();
    const base: FixedViewportSetting = custom() && valid() && (size.width !== props.setting.width || size.height !== props.setting.height) ? { _tag: "freeform", ...size } : props.setting;
    void apply(rotateViewportSetting(base));
  };
  const field = (side: "width" | "height", label: string) => (
    <input
      type="number"
      min={240}
      max={3840}
      aria-label={label}
      aria-invalid={custom() !== null && !valid() ? "true" : undefined}
      disabled={pending()}
      class={cn(
        "h-6 w-16 rounded border bg-background px-1 text-center font-mono text-xs tabular-nums [appearance:textfield] [&::-webkit-inner-spin-button]:appearance-none",
        custom() !== null && !valid() && "border-destructive",
      )}
      value={shown()[side]}
      onFocus={() => setCustom(custom() ?? shown())}
      onInput={(event) => typed(side, event.currentTarget.value)}
      onKeyDown={(event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          applyCustom();
        }
      }}
    />
  );
  return (
    <div
      role="toolbar"
      aria-label="Browser device toolbar"
      class="absolute start-0 top-0 flex items-center gap-1.5 overflow-x-auto whitespace-nowrap border-b bg-muted/40 px-2 text-xs [scrollbar-width:none]"
      style={{ width: `${props.width}px`, height: `${BROWSER_DEVICE_TOOLBAR_HEIGHT}px` }}
      data-testid="browser-device-toolbar"
      onFocusOut={(event) => {
        const next = event.relatedTarget as Node | null;
        if (!next || !event.currentTarget.contains(next)) if (custom() !== null) applyCustom();
      }}
    >
      <Show when={props.width >= 560}>
        <span class="text-muted-foreground">Dimensions</span>
      </Show>
      <select
        aria-label="Browser device preset"
        disabled={pending()}
        class={cn("h-6 rounded border bg-background px-1 text-xs", props.width < 440 ? "w-24" : "w-40")}
        value={presetValue()}
        onChange={(event) => choosePreset(event.currentTarget.value)}
      >
        <option value={RESPONSIVE}>Responsive</option>
        <optgroup label="Standard">
          <For each={PREVIEW_VIEWPORT_PRESETS}>
            {(preset) => (
              <option value={preset.id} selected={presetValue() === preset.id}>
                {preset.label} ({preset.detail})
              </option>
            )}
          </For>
        </optgroup>
      </select>
      {field("width", "Viewport width")}
      <span class="text-muted-foreground">×</span>
      {field("height", "Viewport height")}
      <button
        type="button"
        aria-label={props.locked ? "Unlock viewport aspect ratio" : "Lock viewport aspect ratio"}
        title={props.locked ? "Unlock aspect ratio" : "Lock aspect ratio"}
        aria-pressed={props.locked ? "true" : "false"}
        disabled={pending() || !valid()}
        class="inline-flex size-6 items-center justify-center rounded hover:bg-accent disabled:opacity-50 aria-pressed:bg-accent"
        onMouseDown={(event) => event.preventDefault()}
        onClick={() => props.onLockChange(!props.locked)}
      >
        <Show when={props.locked} fallback={<LockOpenIcon class="size-3.5" aria-hidden="true" />}>
          <LockIcon class="size-3.5" aria-hidden="true" />
        </Show>
      </button>
      <button
        type="button"
        aria-label="Rotate viewport"
        title="Rotate viewport"
        disabled={pending()}
        class="inline-flex size-6 items-center justify-center rounded hover:bg-accent disabled:opacity-50"
        onClick={rotate}
      >
        <RotateIcon class="size-3.5" aria-hidden="true" />
      </button>
      <button
        type="button"
        aria-label="Close device toolbar"
        title="Close device toolbar"
        disabled={pending()}
        class="sticky end-0 ms-auto inline-flex size-6 items-center justify-center rounded bg-muted hover:bg-accent disabled:opacity-50"
        onClick={() => void apply({ _tag: "fill" }, false)}
      >
        <XIcon class="size-3.5" aria-hidden="true" />
      </button>
    </div>
  );
}
