// The terminal font preview: the real terminal surface in the chosen face and size, fed by a local echo in place
// of a shell, in the app's current terminal colours.
import { createEffect, on, onCleanup, onMount } from "solid-js";
import type { ThemeAppearance, ThemePreference } from "../../../state/theme/themePalette.logic.ts";
import { loadVtTerminalSurface, terminalThemeFromApp, type VtTerminalSurface } from "../../terminal/index.ts";
import { createTerminalPreviewEcho, previewTerminalFont, TERMINAL_PREVIEW_TRANSCRIPT } from "./appearanceSettings.logic.ts";

export interface TerminalFontPreviewProps {
  readonly family: string;
  readonly size: number;
  readonly preference: ThemePreference;
  readonly appearance: ThemeAppearance;
}

export function TerminalFontPreview(props: TerminalFontPreviewProps) {
  let mount!: HTMLDivElement;
  let surface: VtTerminalSurface | undefined;
  let disposed = false;
  // Input typed before the surface has loaded goes nowhere.
  let echo: (data: string) => void = () => undefined;
  onMount(async () => {
    const Surface = await loadVtTerminalSurface();
    const created = await Surface.create(mount, {
      theme: terminalThemeFromApp(mount),
      font: previewTerminalFont(props.family, props.size),
      onData: (data) => echo(data),
      onCopy: (text) => void navigator.clipboard?.writeText(text).catch(() => undefined),
      // Tab moves on through the page instead of reaching the stand-in shell.
      beforeKey: (event) => event.key !== "Tab",
    });
    if (disposed) {
      created.dispose();
      return;
    }
    surface = created;
    echo = createTerminalPreviewEcho((data) => created.write(data));
    created.write(TERMINAL_PREVIEW_TRANSCRIPT);
    // The colours may have changed while the surface loaded.
    created.setTheme(terminalThemeFromApp(mount));
  });
  onCleanup(() => {
    disposed = true;
    surface?.dispose();
  });
  createEffect(
    on(
      () => [props.family, props.size] as const,
      ([family, size]) => void surface?.setFont(previewTerminalFont(family, size)),
      { defer: true },
    ),
  );
  createEffect(
    on(
      () => [props.preference, props.appearance] as const,
      // The palette's variables are written in the same frame as the change: read them on the next one.
      () => requestAnimationFrame(() => surface?.setTheme(terminalThemeFromApp(mount))),
      { defer: true },
    ),
  );
  return <div ref={mount} role="group" aria-label="Terminal font preview" class="mt-3 h-52 overflow-hidden rounded-lg border border-border/70" />;
}
