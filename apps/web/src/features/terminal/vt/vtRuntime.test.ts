import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { beforeAll, describe, expect, it } from "vitest";
import { instantiateVtRuntime } from "./vtRuntime.ts";

let coreModule: Buffer<ArrayBuffer>;
beforeAll(async () => {
  coreModule = await readFile(createRequire(import.meta.url).resolve("ghostty-web/ghostty-vt.wasm"));
});

const BLOCK = 65_536;

describe("scrubbing the blocks the core freed", () => {
  it("zeroes a block the core freed before it can take it again", async () => {
    const rt = await instantiateVtRuntime(coreModule);
    rt.scrubFreedPages();
    // one block in use over the scrub's mark, then freed with its bytes
    const under = rt.call("ghostty_wasm_alloc_u8_array", BLOCK);
    const block = rt.call("ghostty_wasm_alloc_u8_array", BLOCK);
    rt.bytes(block, BLOCK).fill(0x5a);
    rt.call("ghostty_wasm_free_u8_array", block, BLOCK);
    rt.scrubFreedPages();
    const again = rt.call("ghostty_wasm_alloc_u8_array", BLOCK);
    expect(again).toBe(block);
    expect(rt.bytes(again, BLOCK).every((byte) => byte === 0)).toBe(true);
    rt.call("ghostty_wasm_free_u8_array", under, BLOCK);
  });

  it("zeroes the block the last scrub stopped at when the core took it, wrote it and freed it again", async () => {
    const rt = await instantiateVtRuntime(coreModule);
    rt.scrubFreedPages();
    rt.scrubFreedPages(); // the second leaves a block of its own on top as its mark
    const mark = rt.call("ghostty_wasm_alloc_u8_array", BLOCK);
    rt.bytes(mark, BLOCK).fill(0x5a, BLOCK - 8);
    rt.call("ghostty_wasm_free_u8_array", mark, BLOCK);
    rt.scrubFreedPages();
    const again = rt.call("ghostty_wasm_alloc_u8_array", BLOCK);
    expect(again).toBe(mark);
    expect(rt.bytes(again, BLOCK).every((byte) => byte === 0)).toBe(true);
  });

  it("writes none of the memory it grew to find the free lists' end: fresh pages are zero and stay untouched", async () => {
    const rt = await instantiateVtRuntime(coreModule);
    const before = rt.bytes(0, 0).buffer.byteLength;
    const written: Array<readonly [number, number]> = [];
    const bytes = rt.bytes.bind(rt);
    rt.bytes = (ptr, size) => {
      written.push([ptr, size]);
      return bytes(ptr, size);
    };
    rt.scrubFreedPages();
    // a first scrub meets empty free lists, and each block size's next block comes with growth
    expect(rt.bytes(0, 0).buffer.byteLength).toBeGreaterThan(before);
    expect(written.filter(([ptr, size]) => size > 0 && ptr + size > before)).toEqual([]);
  });
});
