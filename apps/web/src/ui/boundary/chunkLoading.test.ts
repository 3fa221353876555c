import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import {
  AssetLoadError,
  STALE_BUILD_RELOAD_KEY,
  StaleChunkError,
  fetchAsset,
  isChunkLoadError,
  loadChunk,
  setChunkRecoveryHost,
} from "./chunkLoading.ts";

const RUNNING_ENTRY = "/assets/index-aaaa.js";

const host = (servedHtml: string, now = { value: 1_000_000 }) => {
  const reload = vi.fn();
  const storage = window.sessionStorage;
  document.body.innerHTML = `<script type="module" src="${RUNNING_ENTRY}"></script>`;
  setChunkRecoveryHost({
    document,
    location: { href: "http://app.test/#/threads" },
    fetch: vi.fn(async () => new Response(servedHtml, { status: 200, headers: { "content-type": "text/html" } })),
    sessionStorage: () => storage,
    reload,
    now: () => now.value,
  });
  return { reload, now };
};

const failing = () => vi.fn(() => Promise.reject(new TypeError("Failed to fetch dynamically imported module: /assets/x.js")));

beforeEach(() => sessionStorage.clear());
afterEach(() => setChunkRecoveryHost(undefined));

describe("loadChunk", () => {
  test("a chunk failing twice while the page still names the running entry rejects with StaleChunkError and no reload", async () => {
    const { reload } = host(`<script type="module" src="${RUNNING_ENTRY}"></script>`);
    const load = failing();
    const failure = await loadChunk(load, 0).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(StaleChunkError);
    expect((failure as StaleChunkError).buildChanged).toBe(false);
    expect(load).toHaveBeenCalledTimes(2);
    expect(reload).not.toHaveBeenCalled();
  });

  test("after an update it reloads once and marks the time; again within 5 minutes it rejects instead", async () => {
    const { reload, now } = host(`<script type="module" src="/assets/index-bbbb.js"></script>`);
    let settled = false;
    void loadChunk(failing(), 0).finally(() => (settled = true));
    await vi.waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    expect(sessionStorage.getItem(STALE_BUILD_RELOAD_KEY)).toBe("1000000");
    now.value += 299_999;
    const failure = await loadChunk(failing(), 0).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(StaleChunkError);
    expect((failure as StaleChunkError).buildChanged).toBe(true);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(settled).toBe(false);
  });

  test("a retry that succeeds answers the value; a failure that is not a chunk error passes through at once", async () => {
    host("");
    const flaky = vi.fn().mockRejectedValueOnce(new Error("Importing a module script failed.")).mockResolvedValue("ok");
    expect(await loadChunk(flaky, 0)).toBe("ok");
    const broken = vi.fn(() => Promise.reject(new RangeError("bad")));
    await expect(loadChunk(broken, 0)).rejects.toBeInstanceOf(RangeError);
    expect(broken).toHaveBeenCalledTimes(1);
  });
});

test.each([
  [new Error("Failed to load module script: x"), true],
  [Object.assign(new Error("x"), { name: "ChunkLoadError" }), true],
  ["error loading dynamically imported module", true],
  [new Error("outer", { cause: new Error("Unable to preload CSS for /a.css") }), true],
  [new Error("unrelated"), false],
])("isChunkLoadError(%s) is %s", (error, expected) => {
  expect(isChunkLoadError(error)).toBe(expected);
});

describe("fetchAsset", () => {
  const withFetch = (respond: () => Promise<Response>) =>
    setChunkRecoveryHost({
      document,
      location: { href: "http://app.test/" },
      fetch: vi.fn(respond),
      sessionStorage: () => sessionStorage,
      reload: () => undefined,
      now: () => 0,
    });

  test.each([
    [() => Promise.resolve(new Response("<html>", { status: 200, headers: { "content-type": "text/html" } })), "Unable to load ghostty.wasm (200)", 200],
    [() => Promise.resolve(new Response("", { status: 404 })), "Unable to load ghostty.wasm (404)", 404],
    [() => Promise.reject(new TypeError("offline")), "Unable to load ghostty.wasm", null],
  ])("a bad answer fails as AssetLoadError (%#)", async (respond, message, status) => {
    withFetch(respond);
    const failure = (await fetchAsset("/assets/ghostty.wasm", "ghostty.wasm").catch((error: unknown) => error)) as AssetLoadError;
    expect(failure).toBeInstanceOf(AssetLoadError);
    expect(failure.message).toBe(message);
    expect(failure.status).toBe(status);
  });

  test("a real asset passes", async () => {
    withFetch(() => Promise.resolve(new Response("\0asm", { status: 200, headers: { "content-type": "application/wasm" } })));
    expect((await fetchAsset("/a.wasm", "a.wasm")).status).toBe(200);
  });
});
