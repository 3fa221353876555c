// Caption buttons for a shell that draws no native title bar.
import { createSignal, onCleanup, Show, type JSX } from "solid-js";
import { getDesktopBridge } from "@kavri/contracts";

export interface DesktopWindowControlsBridge {
  readonly minimize: () => Promise<void>;
  readonly toggleMaximize: () => Promise<void>;
  readonly close: () => Promise<void>;
  readonly isMaximized: () => boolean;
  readonly onMaximizedChange: (listener: (maximized: boolean) => void) => () => void;
}

/**
 * A title-bar area that moves the window when pressed. A browser shell reads the CSS property; the desktop shell's web
 * view has none, so its bridge turns elements of the class "drag-region" into its own drag regions.
 */
export const WINDOW_DRAG_REGION_CLASS = "drag-region [-webkit-app-region:drag]";

/** Indents title-bar content past the traffic area while the sidebar is collapsed. */
export const COLLAPSED_SIDEBAR_TITLEBAR_INSET_CLASS = "pl-[var(--workspace-titlebar-content-left)]";

const readWindowControls = (): DesktopWindowControlsBridge | undefined =>
  (getDesktopBridge() as { readonly windowControls?: DesktopWindowControlsBridge } | undefined)?.windowControls;

/** Whether the page draws the window's caption buttons (over its top right corner) rather than the shell's own frame. */
export const drawsOwnWindowControls = (): boolean => readWindowControls() !== undefined;

const button =
  "flex h-10 w-[46px] items-center justify-center text-[#1f2937] hover:bg-black/10 dark:text-[#f8fafc] dark:hover:bg-white/10";

function Controls(props: { readonly controls: DesktopWindowControlsBridge }) {
  const [maximized, setMaximized] = createSignal(props.controls.isMaximized());
  onCleanup(props.controls.onMaximizedChange(setMaximized));
  return (
    <div data-desktop-window-controls class="fixed top-0 right-0 z-[2147483647] flex h-10 w-[138px]" style={{ "-webkit-app-region": "no-drag" } as JSX.CSSProperties}>
      <button type="button" class={button} aria-label="Minimize" title="Minimize" onClick={() => void props.controls.minimize()}>
        <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
          <path d="M0 5h10" stroke="currentColor" />
        </svg>
      </button>
      <button
        type="button"
        class={button}
        aria-label={maximized() ? "Restore" : "Maximize"}
        title={maximized() ? "Restore" : "Maximize"}
        onClick={() => void props.controls.toggleMaximize()}
      >
        <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true" fill="none" stroke="currentColor">
          <Show when={maximized()} fallback={<rect x="0.5" y="0.5" width="9" height="9" />}>
            <rect x="0.5" y="2.5" width="7" height="7" />
            <path d="M2.5 2.5v-2h7v7h-2" />
          </Show>
        </svg>
      </button>
      <button
        type="button"
        class={`${button} hover:bg-[#c42b1c] hover:text-white dark:hover:bg-[#c42b1c]`}
        aria-label="Close"
        title="Close"
        onClick={() => void props.controls.close()}
      >
        <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
          <path d="M0 0l10 10M10 0L0 10" stroke="currentColor" />
        </svg>
      </button>
    </div>
  );
}

export function DesktopWindowControls(props: { readonly controls?: DesktopWindowControlsBridge | undefined }) {
  const controls = props.controls ?? readWindowControls();
  return <Show when={controls}>{(present) => <Controls controls={present()} />}</Show>;
}
