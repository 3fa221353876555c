import { onCleanup, onMount } from "solid-js";
import { VtTerminalSurface } from "../../src/features/terminal/vt/VtTerminalSurface.ts";
import type { VtTheme } from "../../src/features/terminal/vt/vtTypes.ts";

// One terminal surface in a mount the checks size. The page hands the surface's input bytes and settled sizes to
// the check (functions it exposes before opening the page) and takes the process output from it.
declare global {
  interface Window {
    terminalSend?: (data: string) => void;
    terminalResized?: (cols: number, rows: number) => void;
    terminalLink?: (text: string) => void;
    terminal?: {
      readonly surface: VtTerminalSurface;
      write(data: string): void;
      rows(): string[];
      cellAt(x: number, y: number): { text: string; fg: string; bold: boolean } | null;
      grid(): { cols: number; rows: number; cellWidth: number; cellHeight: number; originY: number; atBottom: boolean };
      readonly copies: string[];
      readonly links: string[];
      readonly resizes: Array<[number, number]>;
    };
  }
}

const theme: VtTheme = {
  foreground: { r: 220, g: 223, b: 228 },
  background: { r: 24, g: 26, b: 31 },
  cursor: { r: 240, g: 200, b: 80 },
};

export default function TerminalSurfacePage() {
  let mount!: HTMLDivElement;
  let surface: VtTerminalSurface | undefined;
  const params = new URLSearchParams(location.search);
  const copies: string[] = [];
  const links: string[] = [];
  const resizes: Array<[number, number]> = [];
  onMount(async () => {
    surface = await VtTerminalSurface.create(mount, {
      theme,
      font: { size: Number(params.get("fontSize") ?? 14) },
      onData: (data) => window.terminalSend?.(data),
      onResize: (cols, rows) => {
        resizes.push([cols, rows]);
        window.terminalResized?.(cols, rows);
      },
      onCopy: (text) => copies.push(text),
      onLinkActivate: (text) => {
        links.push(text);
        window.terminalLink?.(text);
      },
    });
    const live = surface;
    window.terminal = {
      surface: live,
      write: (data) => live.write(data),
      rows: () => live.visibleRows.map((row) => row.text),
      cellAt: (x, y) => {
        const cell = live.visibleRows[y]?.cells[x];
        return cell ? { text: cell.text, fg: `${cell.foreground.r},${cell.foreground.g},${cell.foreground.b}`, bold: cell.bold } : null;
      },
      grid: () => ({
        cols: live.cols,
        rows: live.rows,
        cellWidth: live.metrics.width,
        cellHeight: live.metrics.height,
        originY: live.originY,
        atBottom: live.isAtBottom(),
      }),
      copies,
      links,
      resizes,
    };
    live.focus();
    document.body.dataset.terminalReady = "";
  });
  onCleanup(() => surface?.dispose());
  return (
    <div class="p-4">
      <div
        id="mount"
        ref={mount}
        style={{ width: params.get("width") ?? "640px", height: params.get("height") ?? "360px", border: "1px solid #444" }}
      />
    </div>
  );
}
