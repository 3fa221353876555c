import { Atom, Registry } from "@effect-atom/atom";
import { render } from "@solidjs/testing-library";
import { createMemo, createSignal } from "solid-js";
import { describe, expect, it } from "vitest";
import { AppAtomRegistryProvider } from "../../lib/atomRegistry.tsx";
import { createCapabilityReaders } from "./ThreadSidebar.tsx";

describe("createCapabilityReaders", () => {
  const mount = () => {
    const registry = Registry.make();
    const support = Atom.make(false);
    const [partition, setPartition] = createSignal(0);
    let supports!: ReturnType<typeof createCapabilityReaders>;
    let seen!: () => boolean;
    const view = render(() => (
      <AppAtomRegistryProvider registry={registry}>
        {(() => {
          supports = createCapabilityReaders(() => support);
          // a computation that asks first and runs again (the list's partition)
          seen = createMemo(() => {
            partition();
            return supports("env", "threadSnooze");
          });
          return null;
        })()}
      </AppAtomRegistryProvider>
    ));
    return { registry, support, setPartition, supports: () => supports, seen: () => seen(), view };
  };

  it("keeps following the server after the computation that first asked runs again", () => {
    const { registry, support, setPartition, seen, view } = mount();
    expect(seen()).toBe(false);
    setPartition(1);
    registry.set(support, true);
    expect(seen()).toBe(true);
    view.unmount();
  });

  it("answers and follows the server when first asked outside any computation", () => {
    const { registry, support, supports, view } = mount();
    expect(supports()("other", "threadPinning")).toBe(false);
    registry.set(support, true);
    expect(supports()("other", "threadPinning")).toBe(true);
    view.unmount();
  });
});
