// An open thread against a server whose git is slow: a ref listing that takes longer than the page's keep-alive
// interval must not make the connection look dead. The page pings every 5 s and drops a socket after three
// unanswered pings, then asks for everything again, so a server that answered pings only between calls dropped
// the page's socket and re-sent its listings over and over.
// The `git` first on the server's search path is a wrapper that makes the ref listing slow and records when each
// listing ran.
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { SCREENSHOT_ROOT, usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const LISTING_SECONDS = 8;
const bin = mkdtempSync(join(tmpdir(), "kavri-slow-git-"));
const listings = join(bin, "listings.log");
const realGit = "/usr/bin/git";
writeFileSync(
  join(bin, "git"),
  [
    "#!/bin/sh",
    // only the ref listing is slow; its start and end go to the log in milliseconds since the epoch
    'case " $* " in',
    `  *" for-each-ref --sort=-committerdate "*) start=$(date +%s%3N); sleep ${LISTING_SECONDS}; "${realGit}" "$@"; code=$?; echo "$start $(date +%s%3N)" >> "${listings}"; exit $code;;`,
    "esac",
    `exec "${realGit}" "$@"`,
    "",
  ].join("\n"),
);
chmodSync(join(bin, "git"), 0o755);

const playground = usePlayground("slow-git");
const workspace = useRealWorkspace({ env: { PATH: `${bin}:${process.env["PATH"] ?? ""}` } });

const ranListings = (): Array<{ start: number; end: number }> =>
  existsSync(listings)
    ? readFileSync(listings, "utf8")
        .trim()
        .split("\n")
        .filter(Boolean)
        .map((line) => {
          const [start, end] = line.split(" ").map(Number);
          return { start: start!, end: end! };
        })
    : [];

/** Every socket the page opens, the times its pongs came, and the methods it asked for. */
const watchSockets = (page: Page) => {
  const seen = { sockets: 0, pongs: [] as number[], requests: [] as string[] };
  page.on("websocket", (socket) => {
    seen.sockets += 1;
    socket.on("framereceived", (frame) => {
      if (String(frame.payload).includes('"_tag":"Pong"')) seen.pongs.push(Date.now());
    });
    socket.on("framesent", (frame) => {
      const text = String(frame.payload);
      if (!text.includes('"_tag":"Request"')) return;
      seen.requests.push((JSON.parse(text) as { tag: string }).tag);
    });
  });
  return seen;
};

test("a ref listing slower than the keep-alive leaves the page's one connection up: pings are answered while it runs", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Slow git project");
  const threadId = await w.thread(projectId, "Slow git thread", { branch: "main" });
  const page = await playground.isolate({ viewport: { width: 1280, height: 800 } });
  const seen = watchSockets(page);
  await w.open(page, `/${w.server.environmentId}/${threadId}`);
  await page.getByTestId("thread-title").waitFor({ timeout: 60_000 });

  // A pong that came while a listing ran (the server's answer to a ping sent meanwhile, not one held back until the
  // listing's answer): the page's keep-alive sees a live connection through the slow call.
  const answeredDuringAListing = () =>
    seen.pongs.some((at) => ranListings().some((listing) => at > listing.start && at < listing.end - 500));
  await expect.poll(answeredDuringAListing, { timeout: 90_000, interval: 500 }).toBe(true);
  expect(seen.requests).toContain("vcs.listRefs");
  expect(seen.sockets).toBe(1);
  mkdirSync(join(SCREENSHOT_ROOT, "slow-git"), { recursive: true });
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "slow-git", "thread-during-slow-listing.png") });
}, 180_000);
