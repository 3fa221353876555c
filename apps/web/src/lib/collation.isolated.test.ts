// In a module cache of its own (an isolated test file): the module is loaded here for the first time, as on a page's
// first open.
import { expect, test } from "vitest";
import { countCollatorsMade } from "../testing/collatorsMade.ts";

test("the lists' collator is made on its first compare, not while its module loads, and only once", async () => {
  const made = countCollatorsMade();
  const { compareLocale } = await import("./collation.ts");
  expect(made()).toBe(0);
  expect(compareLocale("a", "B")).toBeLessThan(0);
  expect(compareLocale("b", "a")).toBeGreaterThan(0);
  expect(made()).toBe(1);
});
