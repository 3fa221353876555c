#!/usr/bin/env node
// Positioning passes per second for 50 open anchored popups while their anchors scroll.
// Builds the kit playground, serves it, and drives Debian's chromium through playwright-core.
// Usage: node bench/web/anchored-positioning.mjs [seconds]
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build, preview } from "vite";

const seconds = Number(process.argv[2] ?? 5);
const configFile = fileURLToPath(new URL("../../apps/web/playground/vite.config.ts", import.meta.url));
const outDir = fileURLToPath(new URL("../../build/playground-bench/", import.meta.url));

await build({ configFile, logLevel: "warn", build: { outDir, emptyOutDir: true } });
const server = await preview({ configFile, logLevel: "warn", build: { outDir }, preview: { host: "127.0.0.1", port: 0 } });
const browser = await chromium.launch({
  executablePath: process.env.KAVRI_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  await page.goto(`http://127.0.0.1:${server.httpServer.address().port}/?page=bench-anchored`);
  await page.waitForSelector("body[data-ready]");
  await page.evaluate(() => {
    for (const trigger of document.querySelectorAll('[id^="bench-"][id$="-trigger"]')) trigger.click();
  });
  await page.waitForFunction(() => document.querySelectorAll('[id$="-positioner"][style*="translate"]').length === 50);
  const result = await page.evaluate(async (duration) => {
    const scroller = document.getElementById("bench-scroller");
    const last = new WeakMap();
    let passes = 0;
    // every applied placement writes a new transform, since the anchors move on each frame
    const observer = new MutationObserver((records) => {
      for (const record of records) {
        const transform = record.target.style.transform;
        if (last.get(record.target) !== transform) {
          last.set(record.target, transform);
          passes++;
        }
      }
    });
    for (const positioner of document.querySelectorAll('[id$="-positioner"]')) {
      last.set(positioner, positioner.style.transform);
      observer.observe(positioner, { attributes: true, attributeFilter: ["style"] });
    }
    let frames = 0;
    const start = performance.now();
    await new Promise((done) => {
      const step = () => {
        frames++;
        scroller.scrollTop = (scroller.scrollTop + 3) % 3000;
        if (performance.now() - start < duration * 1000) requestAnimationFrame(step);
        else done();
      };
      requestAnimationFrame(step);
    });
    await new Promise((done) => setTimeout(done, 50));
    observer.disconnect();
    const elapsed = (performance.now() - start) / 1000;
    return { passes, frames, elapsed };
  }, seconds);
  console.log(
    `anchored positioning, 50 open popups while scrolling: ${Math.round(result.passes / result.elapsed)} passes/s ` +
      `(${result.passes} passes, ${Math.round(result.frames / result.elapsed)} frames/s over ${result.elapsed.toFixed(1)} s)`,
  );
} finally {
  await browser.close();
  await server.close();
}
