// A least-recently-used cache of string keys bounded by entry count and by total estimated size (in bytes or
// any unit the caller estimates in). Meant as the interface's one shared LRU.

interface Entry<V> {
  value: V;
  size: number;
}

export class LRUCache<V> {
  readonly #entries = new Map<string, Entry<V>>();
  #totalSize = 0;

  constructor(
    readonly maxEntries: number,
    readonly maxSize: number,
  ) {}

  get size(): number {
    return this.#entries.size;
  }

  get totalSize(): number {
    return this.#totalSize;
  }

  has(key: string): boolean {
    return this.#entries.has(key);
  }

  /** The value, marked most recent; null when absent. */
  get(key: string): V | null {
    const entry = this.#entries.get(key);
    if (!entry) return null;
    this.#entries.delete(key);
    this.#entries.set(key, entry);
    return entry.value;
  }

  /** Stores a value; one larger than the size bound is ignored. Oldest entries go first to make room. */
  set(key: string, value: V, estimatedSize: number): void {
    const size = Math.max(0, estimatedSize);
    if (size > this.maxSize) return;
    this.delete(key);
    for (const [oldestKey, oldest] of this.#entries) {
      if (this.#entries.size < this.maxEntries && this.#totalSize + size <= this.maxSize) break;
      this.#entries.delete(oldestKey);
      this.#totalSize -= oldest.size;
    }
    this.#entries.set(key, { value, size });
    this.#totalSize += size;
  }

  delete(key: string): boolean {
    const entry = this.#entries.get(key);
    if (!entry) return false;
    this.#entries.delete(key);
    this.#totalSize -= entry.size;
    return true;
  }

  clear(): void {
    this.#entries.clear();
    this.#totalSize = 0;
  }
}
