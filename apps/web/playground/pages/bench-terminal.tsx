import { onMount } from "solid-js";
import { VtTerminalSurface } from "../../src/features/terminal/vt/VtTerminalSurface.ts";
import { VtTerminalCore } from "../../src/features/terminal/vt/vtTerminalCore.ts";
import type { VtTheme } from "../../src/features/terminal/vt/vtTypes.ts";

// The terminal's hot paths for bench/web/terminal.browser-bench.ts: the core reading output, and the canvas
// repainting a 200 × 60 grid.
declare global {
  interface Window {
    terminalBench?: {
      writeThroughput(megabytes: number, chunkBytes: number): Promise<{ bytes: number; ms: number }>;
      repaint(runs: number, full: boolean): number[];
      grid(): { cols: number; rows: number };
    };
  }
}

const theme: VtTheme = { foreground: { r: 220, g: 223, b: 228 }, background: { r: 24, g: 26, b: 31 }, cursor: { r: 240, g: 200, b: 80 } };

/** Output like a build log: coloured markers, paths, 256-colour bars, a few direct colours and plain text. */
const sampleOutput = (bytes: number): string => {
  const lines: string[] = [];
  let size = 0;
  for (let n = 0; size < bytes; n += 1) {
    const line =
      n % 3 === 0
        ? `\x1b[1;32m✓\x1b[0m src/features/module${n % 97}/component${n}.test.ts \x1b[2m(${n % 41} tests)\x1b[0m \x1b[33m${n % 1000}ms\x1b[0m`
        : n % 3 === 1
          ? `  compiling crate_${n % 53} v0.${n % 9}.${n % 17} (/home/user/project/crates/crate_${n % 53}) with a longer tail of plain text for width ${n}`
          : `\x1b[38;5;${n % 256}m${"█".repeat(n % 40)}\x1b[0m \x1b[38;2;${(n % 8) * 30};120;200mdirect colour\x1b[0m ${n}`;
    lines.push(line);
    size += line.length + 2;
  }
  return lines.join("\r\n") + "\r\n";
};

export default function BenchTerminalPage() {
  let mount!: HTMLDivElement;
  onMount(async () => {
    const surface = await VtTerminalSurface.create(mount, { theme, font: { size: 12 }, onData: () => undefined });
    mount.style.width = `${200 * surface.metrics.width + 8}px`;
    mount.style.height = `${60 * surface.metrics.height + 8}px`;
    surface.fit();
    surface.write(sampleOutput(200 * 80));
    surface.renderFrame();
    window.terminalBench = {
      grid: () => ({ cols: surface.cols, rows: surface.rows }),
      async writeThroughput(megabytes, chunkBytes) {
        const core = await VtTerminalCore.create(200, 60, 8, 16, theme, () => undefined);
        const bytes = new TextEncoder().encode(sampleOutput(megabytes * 1024 * 1024));
        const started = performance.now();
        for (let at = 0; at < bytes.length; at += chunkBytes) core.write(bytes.subarray(at, at + chunkBytes));
        const ms = performance.now() - started;
        core.dispose();
        return { bytes: bytes.length, ms };
      },
      repaint(runs, full) {
        const times: number[] = [];
        for (let i = 0; i < runs; i += 1) {
          // A changing line at the bottom: the partial repaint draws it and the cursor rows.
          surface.write(`\r\x1b[2K\x1b[36mframe ${i}\x1b[0m ${"·".repeat(i % 150)}`);
          const started = performance.now();
          if (full) surface.invalidate();
          surface.renderFrame();
          times.push(performance.now() - started);
        }
        return times;
      },
    };
    document.body.dataset.benchReady = "";
  });
  return <div ref={mount} style={{ width: "1700px", height: "1000px" }} />;
}
