// In a module cache of its own (an isolated test file): the module is loaded here for the first time, as on a page's
// first open.
import { afterEach, expect, test } from "vitest";

const NativeCollator = Intl.Collator;
afterEach(() => {
  Intl.Collator = NativeCollator;
});

test("the lists' collator is made on its first compare, not while its module loads, and only once", async () => {
  let made = 0;
  Intl.Collator = class extends NativeCollator {
    constructor(...options: ConstructorParameters<typeof Intl.Collator>) {
      super(...options);
      made += 1;
    }
  } as typeof Intl.Collator;
  const { compareLocale } = await import("./collation.ts");
  expect(made).toBe(0);
  expect(compareLocale("a", "B")).toBeLessThan(0);
  expect(compareLocale("b", "a")).toBeGreaterThan(0);
  expect(made).toBe(1);
});
