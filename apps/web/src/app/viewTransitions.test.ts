import { expect, test, vi } from "vitest";
import { handleRouterViewTransitionSkips } from "./viewTransitions.ts";

test("without view transitions the router's own start runs", () => {
  expect(handleRouterViewTransitionSkips(() => "started", document)).toBe("started");
});

test("a skipped transition's rejections are handled, and the document's own function comes back", async () => {
  const doc = document.implementation.createHTMLDocument("t");
  const abort = () => Promise.reject(new DOMException("Transition was skipped", "AbortError"));
  const native = vi.fn(() => ({ ready: abort(), finished: abort(), updateCallbackDone: Promise.resolve() }));
  Object.defineProperty(doc, "startViewTransition", { configurable: true, writable: true, value: native });
  const unhandled = vi.fn();
  process.on("unhandledRejection", unhandled);
  handleRouterViewTransitionSkips(() => (doc as unknown as { startViewTransition: (u: () => void) => unknown }).startViewTransition(() => undefined), doc);
  await new Promise((resolve) => setTimeout(resolve, 10));
  process.off("unhandledRejection", unhandled);
  expect(native).toHaveBeenCalledTimes(1);
  expect(unhandled).not.toHaveBeenCalled();
  expect((doc as unknown as { startViewTransition: unknown }).startViewTransition).toBe(native);
});
