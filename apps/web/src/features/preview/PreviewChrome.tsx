// The browser-like row above a preview tab: back, forward, reload, the address field, annotate, float over chat
// and the menu of desktop actions, with the loading bar along its bottom edge.
import ArrowLeftIcon from "lucide-solid/icons/arrow-left";
import ArrowRightIcon from "lucide-solid/icons/arrow-right";
import EllipsisIcon from "lucide-solid/icons/ellipsis";
import ExternalLinkIcon from "lucide-solid/icons/external-link";
import PictureInPictureIcon from "lucide-solid/icons/picture-in-picture-2";
import RotateCwIcon from "lucide-solid/icons/rotate-cw";
import PickIcon from "lucide-solid/icons/square-dashed-mouse-pointer";
import { createEffect, createSignal, on, onCleanup, Show, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { InputGroup, InputGroupAddon, InputGroupInput } from "../../ui/controls/input-group.tsx";
import { Menu, MenuItem, MenuPopup, MenuRadioGroup, MenuRadioItem, MenuSeparator, MenuSub, MenuSubPopup, MenuSubTrigger, MenuTrigger } from "../../ui/popups/menu.tsx";
import { formatZoomPercent, shouldShowZoomIndicator, ZOOM_INDICATOR_VISIBLE_MS } from "./previewChrome.logic.ts";

const iconButton =
  "inline-flex size-7 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground disabled:pointer-events-none disabled:opacity-40 aria-pressed:bg-accent aria-pressed:text-foreground";

export interface PreviewChromeProps {
  readonly address: string;
  readonly canGoBack: boolean;
  readonly canGoForward: boolean;
  readonly idle: boolean;
  readonly loading: boolean;
  readonly progress: number;
  readonly hasTab: boolean;
  readonly hasBridge: boolean;
  readonly hasPage: boolean;
  readonly unreachable: boolean;
  readonly picking: boolean;
  readonly floating: boolean;
  readonly fixedViewport: boolean;
  readonly deviceToolbarShown: boolean;
  readonly pictureInPicture: boolean;
  readonly colorScheme: "system" | "light" | "dark";
  /** Shown at the address field's right end: the desktop draws the page above the document, so nothing over the page would be seen. */
  readonly zoomIndicator?: JSX.Element;
  readonly zoomFactor: number;
  readonly setUrlInput: (element: HTMLInputElement) => void;
  readonly onBack: () => void;
  readonly onForward: () => void;
  readonly onReload: () => void;
  readonly onSubmit: (text: string) => void;
  readonly onOpenExternal: (() => void) | null;
  readonly onAnnotate: () => void;
  readonly onFloat: () => void;
  readonly onHardReload: () => void;
  readonly onDevTools: () => void;
  readonly onPictureInPicture: () => void;
  readonly onToggleDeviceToolbar: () => void;
  readonly onColorScheme: (scheme: "system" | "light" | "dark") => void;
  readonly onZoomIn: () => void;
  readonly onZoomOut: () => void;
  readonly onResetZoom: () => void;
  readonly onClearCookies: () => void;
  readonly onClearCache: () => void;
}

export function PreviewChromeRow(props: PreviewChromeProps): JSX.Element {
  const [draft, setDraft] = createSignal<string | null>(null);
  const annotateLabel = () => (props.picking ? "Cancel annotation" : "Annotate preview");
  const annotateTitle = () =>
    props.unreachable ? "Page didn't load. Pick is unavailable until the page renders" : props.picking ? "Cancel annotation (Esc)" : "Annotate elements, regions, and drawings";
  const floatLabel = () => (props.floating ? "Close floating preview" : "Float preview over chat");
  return (
    <div class="relative flex h-10 shrink-0 items-center gap-1 border-b px-1.5" data-testid="preview-chrome">
      <div role="group" aria-label="Navigation" class="flex items-center">
        <button type="button" aria-label="Back" title="Back" class={iconButton} disabled={!props.canGoBack} onClick={() => props.onBack()}>
          <ArrowLeftIcon class="size-4" aria-hidden="true" />
        </button>
        <button type="button" aria-label="Forward" title="Forward" class={iconButton} disabled={!props.canGoForward} onClick={() => props.onForward()}>
          <ArrowRightIcon class="size-4" aria-hidden="true" />
        </button>
        <button
          type="button"
          aria-label={props.loading ? "Stop" : "Refresh"}
          title={props.loading ? "Loading…" : "Refresh"}
          class={iconButton}
          disabled={props.idle}
          onClick={() => props.onReload()}
        >
          <RotateCwIcon class={cn("size-4", props.loading && "animate-spin")} aria-hidden="true" />
        </button>
      </div>
      <InputGroup class="group h-7 min-w-0 flex-1 rounded-md text-xs sm:text-xs">
        <InputGroupInput
          ref={props.setUrlInput}
          size="sm"
          class="font-mono"
          type="text"
          spellcheck={false}
          autocomplete="off"
          placeholder="Search or enter URL"
          aria-label="Address"
          data-preview-url-input=""
          value={draft() ?? props.address}
          onFocus={(event) => {
            setDraft(props.address);
            event.currentTarget.select();
          }}
          onBlur={() => setDraft(null)}
          onInput={(event) => setDraft(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              const text = (draft() ?? "").trim();
              if (text === "") return;
              props.onSubmit(text);
              setDraft(null);
              event.currentTarget.blur();
            } else if (event.key === "Escape") {
              event.preventDefault();
              setDraft(null);
              event.currentTarget.value = props.address;
              event.currentTarget.blur();
            }
          }}
        />
        <InputGroupAddon align="inline-end">
          <Show when={props.onOpenExternal}>
            {(open) => (
              // Hidden, not removed, while the address is edited: the field keeps its width.
              <button
                type="button"
                aria-label="Open in system browser"
                title="Open in system browser"
                class={cn(
                  "inline-flex size-5 items-center justify-center rounded text-muted-foreground opacity-0 hover:text-foreground group-hover:opacity-100 focus-visible:opacity-100",
                  draft() !== null && "invisible",
                )}
                onClick={() => open()()}
              >
                <ExternalLinkIcon class="size-3.5" aria-hidden="true" />
              </button>
            )}
          </Show>
        </InputGroupAddon>
        {props.zoomIndicator}
      </InputGroup>
      <Show when={props.hasTab && props.hasBridge}>
        <button
          type="button"
          aria-label={annotateLabel()}
          title={annotateTitle()}
          aria-pressed={props.picking ? "true" : "false"}
          class={cn(iconButton, props.unreachable && "pointer-events-auto")}
          disabled={props.unreachable}
          onClick={() => props.onAnnotate()}
        >
          <PickIcon class="size-4" aria-hidden="true" />
        </button>
        <button
          type="button"
          aria-label={floatLabel()}
          title={floatLabel()}
          aria-pressed={props.floating ? "true" : "false"}
          class={iconButton}
          disabled={!props.hasPage || props.unreachable}
          onClick={() => props.onFloat()}
        >
          <PictureInPictureIcon class="size-4" aria-hidden="true" />
        </button>
      </Show>
      <Show when={props.hasBridge}>
        <PreviewMoreMenu {...props} />
      </Show>
      <Show when={props.progress > 0}>
        <div class="absolute bottom-0 start-0 h-0.5 bg-primary transition-[width] duration-100" style={{ width: `${props.progress}%` }} data-testid="preview-loading-bar" />
      </Show>
    </div>
  );
}

export function PreviewMoreMenu(props: PreviewChromeProps): JSX.Element {
  const off = () => !props.hasTab || !props.hasPage;
  return (
    <Menu>
      <MenuTrigger aria-label="Preview menu" title="More" class={iconButton}>
        <EllipsisIcon class="size-4" aria-hidden="true" />
      </MenuTrigger>
      <MenuPopup align="end">
        <MenuItem disabled={off()} onClick={() => props.onHardReload()}>
          Hard reload
        </MenuItem>
        <MenuItem disabled={off()} onClick={() => props.onDevTools()}>
          Open DevTools
        </MenuItem>
        <MenuItem disabled={off()} onClick={() => props.onPictureInPicture()}>
          {props.pictureInPicture ? "Close separate preview window" : "Open separate preview window"}
        </MenuItem>
        <MenuItem disabled={off()} onClick={() => props.onToggleDeviceToolbar()}>
          {props.deviceToolbarShown ? "Hide device toolbar" : "Show device toolbar"}
        </MenuItem>
        <MenuSub>
          <MenuSubTrigger disabled={off()}>Appearance</MenuSubTrigger>
          <MenuSubPopup>
            <MenuRadioGroup value={props.colorScheme} onValueChange={(value) => props.onColorScheme(value as "system" | "light" | "dark")}>
              <MenuRadioItem value="system">System</MenuRadioItem>
              <MenuRadioItem value="light">Light</MenuRadioItem>
              <MenuRadioItem value="dark">Dark</MenuRadioItem>
            </MenuRadioGroup>
          </MenuSubPopup>
        </MenuSub>
        <MenuSeparator />
        <div class="flex items-center gap-1 px-2 py-1 text-sm">
          <span class="flex-1">Zoom</span>
          <button type="button" aria-label="Zoom out" class={iconButton} disabled={off()} onClick={() => props.onZoomOut()}>
            −
          </button>
          <span class="w-11 text-center tabular-nums">{formatZoomPercent(props.zoomFactor)}</span>
          <button type="button" aria-label="Zoom in" class={iconButton} disabled={off()} onClick={() => props.onZoomIn()}>
            +
          </button>
          <button type="button" aria-label="Reset zoom" class="rounded px-1.5 text-xs hover:bg-accent disabled:opacity-40" disabled={off()} onClick={() => props.onResetZoom()}>
            Reset
          </button>
        </div>
        <MenuSeparator />
        <MenuItem onClick={() => props.onClearCookies()}>Clear cookies</MenuItem>
        <MenuItem onClick={() => props.onClearCache()}>Clear cache</MenuItem>
      </MenuPopup>
    </Menu>
  );
}

/** The page's zoom, shown briefly at the top right after it changes (not when the tab first shows). */
export function ZoomIndicator(props: { readonly zoomFactor: number }): JSX.Element {
  const [shown, setShown] = createSignal(false);
  // The value last shown; it stays as the text while the pill fades out.
  const [lastShown, setLastShown] = createSignal(props.zoomFactor);
  let timer: ReturnType<typeof setTimeout> | undefined;
  createEffect(
    on(
      () => props.zoomFactor,
      (zoom) => {
        if (!shouldShowZoomIndicator(lastShown(), zoom)) return;
        setLastShown(zoom);
        setShown(true);
        clearTimeout(timer);
        timer = setTimeout(() => setShown(false), ZOOM_INDICATOR_VISIBLE_MS);
      },
      { defer: true },
    ),
  );
  onCleanup(() => clearTimeout(timer));
  return (
    <div
      class={cn(
        "pointer-events-none absolute end-7 top-1/2 z-10 -translate-y-1/2 rounded-full bg-foreground/80 px-2 py-px text-[11px] tabular-nums text-background transition-opacity duration-200",
        shown() ? "opacity-100" : "opacity-0",
      )}
      data-testid="preview-zoom-pill"
      data-shown={shown() ? "true" : "false"}
      aria-hidden={!shown()}
    >
      {formatZoomPercent(lastShown())}
    </div>
  );
}
