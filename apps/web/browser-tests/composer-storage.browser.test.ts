import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("composer-storage");
// encoding megapixel images takes seconds on a loaded machine
const open = async (name = "composer-storage") => {
  playground.page.setDefaultTimeout(30_000);
  return playground.open(name);
};
const MiB = 1024 * 1024;

test("a photo over the send limit comes back as WebP within the limit, named after the source", async () => {
  const page = await open();
  const result = await page.evaluate(async (limit) => {
    const { makeImage, compressImageToByteLimit, dimensions } = window.composerStorage;
    const source = await makeImage(2400, 1800, 2400, "image/png", "holiday.photo.png");
    const outcome = await compressImageToByteLimit(source, limit);
    if (!outcome.ok) return { sourceSize: source.size, outcome };
    return { sourceSize: source.size, name: outcome.file.name, type: outcome.file.type, size: outcome.file.size, ...(await dimensions(outcome.file)) };
  }, 10 * MiB);
  expect(result.sourceSize).toBeGreaterThan(10 * MiB);
  expect(result).toMatchObject({ name: "holiday.photo.webp", type: "image/webp", width: 2048, height: 1536 });
  expect((result as { size: number }).size).toBeLessThanOrEqual(10 * MiB);
}, 120_000);

test("a screenshot for the stash is re-encoded to at most 2048 px within 1,300,000 characters; a small PNG passes verbatim", async () => {
  const page = await open();
  const result = await page.evaluate(async () => {
    const { makeImage, compressImageForStash, dimensions } = window.composerStorage;
    const screenshot = await makeImage(3024, 1964, 1000);
    const stashed = await compressImageForStash(screenshot);
    const small = await makeImage(520, 520, 500);
    const verbatim = await compressImageForStash(small);
    return {
      screenshotSize: screenshot.size,
      stashed: stashed.ok ? { mimeType: stashed.mimeType, length: stashed.dataUrl.length, recompressed: stashed.recompressed, ...(await dimensions(stashed.dataUrl)) } : stashed,
      smallSize: small.size,
      verbatim: verbatim.ok ? { mimeType: verbatim.mimeType, recompressed: verbatim.recompressed, sizeBytes: verbatim.sizeBytes } : verbatim,
    };
  });
  expect(result.screenshotSize).toBeGreaterThan(2_000_000);
  expect(result.stashed).toMatchObject({ mimeType: "image/webp", recompressed: true, width: 2048, height: 1330 });
  expect((result.stashed as { length: number }).length).toBeLessThanOrEqual(1_300_000);
  expect(result.smallSize).toBeGreaterThan(700_000);
  expect(result.smallSize).toBeLessThan(975_000);
  expect(result.verbatim).toEqual({ mimeType: "image/png", recompressed: false, sizeBytes: result.smallSize });
}, 120_000);

test("a draft typed just before the page closes is still written", async () => {
  const page = await open();
  await page.evaluate(() => localStorage.clear());
  await page.evaluate(() => window.composerStorage.typeDraft("unsent words"));
  await open("toggle");
  const stored = await page.evaluate(() => localStorage.getItem("kavricode:composer-drafts:v1"));
  expect(stored).not.toBeNull();
  const document = JSON.parse(stored!);
  expect(document.version).toBe(8);
  expect(document.state.draftsByThreadKey["env-1:thread-1"].prompt).toBe("unsent words");
});

test("a stash refused by a full storage quota keeps nothing and reports it", async () => {
  const page = await open();
  const result = await page.evaluate(() => {
    localStorage.clear();
    const filler = "x".repeat(256 * 1024);
    let index = 0;
    try {
      for (; index < 200; index++) localStorage.setItem(`filler-${index}`, filler);
    } catch {
      // the quota is reached
    }
    const store = window.composerStorage.createPromptStashStore({ logError: () => undefined });
    const entry = { id: "e1", createdAt: new Date().toISOString(), prompt: "p".repeat(512 * 1024), attachments: [], droppedImageNames: [] };
    const refused = store.stashEntry(entry);
    const entries = store.getState().entries.length;
    localStorage.clear();
    const accepted = store.stashEntry(entry);
    return { filled: index, refused, entries, accepted };
  });
  expect(result.filled).toBeLessThan(200);
  expect(result.refused).toEqual({ evicted: null, written: false, durable: false });
  expect(result.entries).toBe(0);
  expect(result.accepted).toEqual({ evicted: null, written: true, durable: true });
});
