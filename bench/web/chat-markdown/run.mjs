#!/usr/bin/env node
// Chat Markdown streaming benchmark in Debian's chromium: builds the page, serves it on 127.0.0.1, runs it
// and prints the figures. Run from the repository root:  node bench/web/chat-markdown/run.mjs
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build, preview } from "vite";

const configFile = fileURLToPath(new URL("./vite.config.ts", import.meta.url));
await build({ configFile, logLevel: "error" });
const server = await preview({ configFile, logLevel: "warn", preview: { host: "127.0.0.1", port: 0 } });
const address = server.httpServer.address();
const browser = await chromium.launch({
  executablePath: process.env.KAVRI_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
try {
  const page = await browser.newPage({ viewport: { width: 900, height: 800 } });
  // BENCH_LINES sets the reply's length (5,000 lines; about 740 lines make 200 blocks).
  await page.goto(`http://127.0.0.1:${address.port}/?lines=${Number(process.env.BENCH_LINES ?? 5_000)}`);
  await page.waitForFunction(() => "benchResult" in window, undefined, { timeout: 600_000, polling: 500 });
  const result = await page.evaluate(() => window.benchResult);
  if (result.error) throw new Error(result.error);
  const ms = (value) => `${value.toFixed(3)} ms`;
  console.log(`chat Markdown streaming: ${result.replyLines} lines, ${result.replyCharacters} characters, ${result.blocks} blocks`);
  console.log(`  ${result.deltas} deltas of ${result.deltaCharacters} characters`);
  console.log(`  per delta: mean ${ms(result.perDeltaMs.mean)}, p50 ${ms(result.perDeltaMs.p50)}, p95 ${ms(result.perDeltaMs.p95)}, max ${ms(result.perDeltaMs.max)}`);
  console.log(`  per delta, first quarter mean ${ms(result.perDeltaMs.firstQuarterMean)}, last quarter mean ${ms(result.perDeltaMs.lastQuarterMean)}`);
  console.log(`  characters parsed per delta: mean ${result.parsedCharactersPerDelta.mean.toFixed(1)}, max ${result.parsedCharactersPerDelta.max}`);
  console.log(`  first render of the whole reply, live: ${ms(result.firstRenderLiveMs)}`);
  const settled = (label, figures) =>
    console.log(
      `  ${label}: first task ${ms(figures.firstTaskMs)} (${figures.firstBlocks} blocks), every block after ${ms(figures.allBlocksMs)} over ${figures.frames} frames, longest frame ${ms(figures.longestFrameMs)}`,
    );
  settled("first render of the settled reply (history, static)", result.settled);
  settled("the same with its code blocks in the highlight cache", result.settledCached);
  console.log(`  parsing every block alone, nothing rendered: ${ms(result.parseOnlyMs)}; cutting the reply into blocks: ${ms(result.splitOnlyMs)}`);
} finally {
  await browser.close();
  await server.close();
}
