import vtCoreUrl from "ghostty-web/ghostty-vt.wasm?url";
import { fetchAsset, loadChunk } from "../../../ui/boundary/chunkLoading.ts";

type VtExport = (...args: number[]) => number | boolean | bigint | undefined;

const textDecoder = new TextDecoder();

/** Whether every byte is zero, read four at a time (blocks are 64 KiB aligned). */
const isZeroed = (bytes: Uint8Array): boolean => {
  const words = new Int32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength >> 2);
  for (let i = 0; i < words.length; i += 1) if (words[i] !== 0) return false;
  return true;
};

const blockSize = (size: number): number => Math.max(16, 2 ** Math.ceil(Math.log2(Math.max(1, Math.ceil(size)))));

// Large blocks of 64 KiB to 2 MiB: the sizes the core's screen pages take for terminals up to several hundred columns.
const SCRUB_SIZE_CLASSES = 6;

/**
 * The terminal core module, loaded once per page, with typed access to its memory and functions. The published core
 * has no struct-layout description and no function table for host callbacks: every value crosses as a number or
 * through the byte allocator, and replies to terminal queries are polled per terminal instead of pushed.
 */
export class VtRuntime {
  readonly #exports: WebAssembly.Exports;
  readonly #memory: WebAssembly.Memory;

  constructor(instance: WebAssembly.Instance) {
    const memory = instance.exports["memory"];
    if (!(memory instanceof WebAssembly.Memory)) throw new Error("The terminal core module exports no memory");
    this.#exports = instance.exports;
    this.#memory = memory;
  }

  /**
   * Terminals are never freed: the core hands a freed terminal's memory to the next one without clearing it, and
   * that terminal then shows the old bytes in cells it never wrote. A disposed terminal is reset and kept for the next
   * core created with the same default colours.
   */
  readonly #idleTerminals = new Map<string, number[]>();

  takeIdleTerminal(colors: string): number {
    return this.#idleTerminals.get(colors)?.pop() ?? 0;
  }

  keepIdleTerminal(colors: string, terminal: number): void {
    const list = this.#idleTerminals.get(colors) ?? [];
    list.push(terminal);
    this.#idleTerminals.set(colors, list);
  }

  /** Per large block size, the block handed back last by the previous scrub: every block freed after it is unscrubbed. */
  readonly #scrubMarks = new Map<number, number>();

  /**
   * Zeroes the large blocks the core freed since the last call, before the core can take them again. The core builds
   * its screen pages on fresh memory assumed zeroed (as a new memory page is), but reuses freed pages as they are, so
   * a new row would show the bytes of an old terminal. Freed blocks of each size are stacked, last freed first: taking
   * them back down to the block this method returned last time (or until the memory grows) finds all the new ones.
   */
  scrubFreedPages(): void {
    for (let sizeClass = 0; sizeClass < SCRUB_SIZE_CLASSES; sizeClass += 1) {
      const size = 65_536 << sizeClass;
      const mark = this.#scrubMarks.get(size);
      const taken: number[] = [];
      for (;;) {
        const before = this.#memory.buffer.byteLength;
        const ptr = this.call("ghostty_wasm_alloc_u8_array", size);
        if (ptr === 0) break;
        taken.push(ptr);
        // A block the memory grew for is fresh, zeroed memory: writing it made its pages resident for nothing (the
        // first scrub grew the memory by some 8 MB, all of it written).
        if (this.#memory.buffer.byteLength !== before) break;
        const bytes = this.bytes(ptr, size);
        if (ptr === mark) {
          // The core may have taken the mark, written it and freed it again, on top where it was. Reading leaves a
          // fresh block's pages unbacked, so only a used one is written.
          if (!isZeroed(bytes)) bytes.fill(0);
          break;
        }
        bytes.fill(0);
      }
      // Back in reverse, so the block taken first, the newest, is on top again and marks the next scrub's stop.
      for (let i = taken.length - 1; i >= 0; i -= 1) this.call("ghostty_wasm_free_u8_array", taken[i]!, size);
      if (taken.length > 0) this.#scrubMarks.set(size, taken[0]!);
    }
  }

  has(name: string): boolean {
    return typeof this.#exports[name] === "function";
  }

  /** Calls an export by name; booleans come back as 0 or 1 and a 64-bit result as a number. */
  call(name: string, ...args: number[]): number {
    const fn = this.#exports[name];
    if (typeof fn !== "function") throw new Error(`The terminal core has no export "${name}"`);
    const result = (fn as VtExport)(...args);
    if (typeof result === "boolean") return result ? 1 : 0;
    if (typeof result === "bigint") return Number(result);
    return result ?? 0;
  }

  /**
   * Blocks given back by `free`, by size. They are never returned to the core: its own structures take fresh blocks
   * from its allocator and assume them zeroed, but a freed block holds the allocator's bookkeeping, which then shows
   * as text in cells never written.
   */
  readonly #spare = new Map<number, number[]>();

  /** Zero-filled bytes from the core's allocator; sizes are rounded up to a power of two so spare blocks are reused. */
  alloc(size: number): number {
    const length = blockSize(size);
    const reused = this.#spare.get(length)?.pop();
    if (reused !== undefined) {
      this.bytes(reused, length).fill(0);
      return reused;
    }
    const ptr = this.call("ghostty_wasm_alloc_u8_array", length);
    if (ptr === 0) throw new Error(`The terminal core could not allocate ${length} bytes`);
    this.bytes(ptr, length).fill(0);
    return ptr;
  }

  free(ptr: number, size: number): void {
    if (ptr === 0) return;
    const length = blockSize(size);
    const list = this.#spare.get(length) ?? [];
    list.push(ptr);
    this.#spare.set(length, list);
  }

  /** A pointer slot set to 0, for functions that hand back an object through an out-parameter. */
  allocOpaque(): number {
    const ptr = this.call("ghostty_wasm_alloc_opaque");
    if (ptr === 0) throw new Error("The terminal core could not allocate a pointer slot");
    this.view(ptr, 4).setUint32(0, 0, true);
    return ptr;
  }

  freeOpaque(ptr: number): void {
    if (ptr !== 0) this.call("ghostty_wasm_free_opaque", ptr);
  }

  readPointer(slot: number): number {
    return this.view(slot, 4).getUint32(0, true);
  }

  /** Views are made fresh on each call: the core's memory may grow and detach older ones. */
  bytes(ptr: number, size: number): Uint8Array {
    return new Uint8Array(this.#memory.buffer, ptr, size);
  }

  view(ptr: number, size: number): DataView {
    return new DataView(this.#memory.buffer, ptr, size);
  }

  decode(ptr: number, size: number): string {
    return size > 0 ? textDecoder.decode(this.bytes(ptr, size)) : "";
  }
}

/** Instantiates the core from its module bytes; its one import writes the core's log lines to the debug console. */
export const instantiateVtRuntime = async (bytes: BufferSource): Promise<VtRuntime> => {
  let memory: WebAssembly.Memory | undefined;
  const imports = {
    env: {
      log: (ptr: number, len: number) => {
        if (memory) console.debug("[vt]", textDecoder.decode(new Uint8Array(memory.buffer, ptr, len)));
      },
    },
  };
  const { instance } = await WebAssembly.instantiate(bytes, imports);
  const runtime = new VtRuntime(instance);
  memory = instance.exports["memory"] as WebAssembly.Memory;
  return runtime;
};

let shared: Promise<VtRuntime> | undefined;

/** The page's runtime, loaded on first use through the asset fetcher with its retry; a failed load is forgotten so the
 * next call tries again. */
export const loadVtRuntime = (): Promise<VtRuntime> => {
  if (shared) return shared;
  const attempt = loadChunk(async () => {
    const response = await fetchAsset(vtCoreUrl, "terminal core");
    return instantiateVtRuntime(await response.arrayBuffer());
  });
  shared = attempt;
  attempt.catch(() => {
    if (shared === attempt) shared = undefined;
  });
  return attempt;
};
