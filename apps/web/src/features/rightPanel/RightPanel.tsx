// The right panel's frame: inline beside the chat with a draggable left edge, or a sheet from the right on narrow
// windows (kept mounted while closed, so its surfaces keep their state).
import { Show, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { createClientSetting, updateClientSettings } from "../../state/settingsAccessors.ts";
import { Sheet, SheetPopup } from "../../ui/popups/dialog.tsx";
import { createResizableWidth } from "./createResizableWidth.ts";
import { getPreviewPanelMaxWidth, PANEL_DEFAULT_WIDTH, PANEL_MIN_WIDTH, PANEL_WIDTH_STORAGE_KEY } from "./panelWidth.logic.ts";
import type { RightPanelMode } from "./rightPanelChrome.logic.ts";
import { RightPanelTabs, type RightPanelTabsProps } from "./RightPanelTabs.tsx";
import "./rightPanel.css";

export function PanelShell(props: { readonly mode: RightPanelMode; readonly maximized: boolean; readonly children: JSX.Element }): JSX.Element {
  const setting = createClientSetting((client) => (client as { previewPanelWidth?: number | null }).previewPanelWidth ?? null);
  const resizable = createResizableWidth({
    storageKey: PANEL_WIDTH_STORAGE_KEY,
    defaultWidth: PANEL_DEFAULT_WIDTH,
    minWidth: PANEL_MIN_WIDTH,
    maxWidth: getPreviewPanelMaxWidth,
    edge: "left",
    value: setting,
    onCommit: (width) => updateClientSettings({ previewPanelWidth: width } as never),
  });
  const sized = () => props.mode === "inline" && !props.maximized;
  return (
    <aside
      class={cn(
        "relative flex min-h-0 flex-col bg-background",
        props.mode === "inline" ? "border-s border-border" : "w-full",
        props.mode === "inline" && props.maximized ? "min-w-0 flex-1" : "shrink-0",
        props.mode !== "inline" && "h-full",
      )}
      style={sized() ? { width: `${resizable.width()}px` } : undefined}
      data-testid="right-panel"
      data-preview-panel-mode={props.mode}
      data-preview-panel-maximized={props.maximized ? "true" : "false"}
    >
      <Show when={sized()}>
        <div
          role="separator"
          aria-orientation="vertical"
          aria-label="Resize panel"
          aria-valuenow={resizable.width()}
          class="group absolute inset-y-0 -start-1 z-20 w-2 cursor-col-resize touch-none [-webkit-app-region:no-drag]"
          data-dragging={resizable.dragging() ? "true" : "false"}
          data-testid="right-panel-resize-handle"
          onPointerDown={resizable.onPointerDown}
        >
          <span
            class={cn(
              "absolute inset-y-0 start-1/2 w-px -translate-x-1/2 bg-primary/60 opacity-0 transition-opacity group-hover:opacity-100",
              resizable.dragging() && "opacity-100",
            )}
          />
        </div>
      </Show>
      {props.children}
    </aside>
  );
}

export interface RightPanelProps extends RightPanelTabsProps {
  /** Given on narrow windows: the panel lives in a sheet from the right. */
  readonly sheet: { readonly open: boolean; readonly onClose: () => void } | null;
}

export function RightPanel(props: RightPanelProps): JSX.Element {
  const tabs = () => <RightPanelTabs {...props} />;
  return (
    <Show
      when={props.sheet}
      fallback={
        <PanelShell mode={props.mode} maximized={props.maximized}>
          {tabs()}
        </PanelShell>
      }
    >
      {(sheet) => (
        <Sheet open={sheet().open} onOpenChange={(open) => !open && sheet().onClose()}>
          <SheetPopup
            side="right"
            keepMounted
            showCloseButton={false}
            aria-label="Right panel"
            class="w-[min(42vw,28rem)] max-w-[28rem] min-w-[20rem] p-0 max-[760px]:w-[min(88vw,24rem)] max-[760px]:min-w-0"
          >
            <PanelShell mode="sheet" maximized={false}>
              {tabs()}
            </PanelShell>
          </SheetPopup>
        </Sheet>
      )}
    </Show>
  );
}
