// One full theme apply in the browser tests' chromium, on the thread screen of the product build against a real
// `kavri serve`: a theme change as another window makes it (the storage event the theme store follows), timed in the
// page from the event until the style of the page is recalculated with the new palette (the store's own work:
// reading the stored choice, resolving it, writing the 57 variables, the dark class, the browser chrome colour and
// the desktop call), and until the next frame has been painted. Goal: under one frame (16.7 ms).
//
// Prints figures; asserts only that each swap happened. The machine is shared: the load average is printed.
//
// Run from the repository root (needs a built kavri, KAVRI_BIN or build/native/apps/kavri/kavri):
//   npx vitest run --config bench/web/themeApply.vitest.config.ts
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { expect, inject, test } from "vitest";
import { useRealWorkspace } from "../../apps/web/browser-tests/realWorkspace.ts";

const FRAME_MS = 1000 / 60;
const SWAPS = 60;
const workspace = useRealWorkspace();

const stats = (values: ReadonlyArray<number>) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  const mean = values.reduce((sum, value) => sum + value, 0) / values.length;
  return `mean ${mean.toFixed(2)} ms, p50 ${at(0.5).toFixed(2)}, p95 ${at(0.95).toFixed(2)}, max ${sorted.at(-1)!.toFixed(2)}`;
};

test("one theme apply on the thread screen", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Theme bench", { "README.md": "# Theme bench\n" });
  const threadId = await w.thread(projectId, "Theme bench thread");
  for (let index = 0; index < 20; index += 1) await w.thread(projectId, `Sidebar thread ${index + 1}`);
  const browser = await chromium.connect(inject("browserEndpoint"));
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await w.open(page, `/${encodeURIComponent(w.server.environmentId)}/${encodeURIComponent(threadId)}`);
  await page.getByTestId("thread-composer").getByTestId("composer-editor").waitFor({ timeout: 120_000 });

  const themes = ["kavricode", "grove", "ocean", "ember", "iris"];
  const samples = await page.evaluate(
    async ({ themes, swaps }) => {
      const frame = () => new Promise<number>((done) => requestAnimationFrame(() => done(performance.now())));
      const applied: number[] = [];
      const painted: number[] = [];
      const seen: string[] = [];
      for (let index = 0; index < swaps; index += 1) {
        await frame();
        const theme = themes[index % themes.length]!;
        const mode = index % 2 === 0 ? "dark" : "light";
        localStorage.setItem("kavricode:theme", theme);
        localStorage.setItem("kavricode:theme-appearance-mode", mode);
        const start = performance.now();
        window.dispatchEvent(new StorageEvent("storage", { key: "kavricode:theme" }));
        // Reading a computed colour forces the style recalculation with the new variables.
        seen.push(`${document.documentElement.getAttribute("data-theme-id")}:${getComputedStyle(document.body).backgroundColor}`);
        applied.push(performance.now() - start);
        painted.push((await frame()) - start);
      }
      return { applied, painted, seen };
    },
    { themes, swaps: SWAPS },
  );
  expect(new Set(samples.seen).size).toBe(10);
  const load = loadavg().map((value) => value.toFixed(2)).join(" ");
  console.log(`theme apply (${SWAPS} swaps over 5 themes x 2 appearances; load average ${load}; goal ${FRAME_MS.toFixed(1)} ms):`);
  console.log(`  event -> style recalculated: ${stats(samples.applied)}`);
  console.log(`  event -> next frame:         ${stats(samples.painted)}`);
  await browser.close();
});
