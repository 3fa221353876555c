import { cleanup, render } from "@solidjs/testing-library";
import SearchIcon from "lucide-solid/icons/search";
import { createSignal, Show } from "solid-js";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ProviderInstanceIcon } from "../../ui/controls/brand-icons.tsx";
import { fixedMarkup, fixedMarkupByKey } from "./fixedMarkup.ts";

afterEach(cleanup);

const drawn = (build: () => Node | Element) => {
  const host = document.createElement("div");
  host.append(build() as Node);
  return host.innerHTML;
};

describe("fixed markup", () => {
  it("copies exactly what the component draws, building it once, also when first asked for during an update", () => {
    const build = vi.fn(() => <SearchIcon aria-hidden="true" class="size-4 text-muted-foreground" />);
    const copy = fixedMarkup(build);
    const [shown, setShown] = createSignal(false);
    // first asked for while the page updates, as the panel's creation does: the spread attributes must be there
    render(() => (
      <div data-testid="host">
        <Show when={shown()}>{copy()}</Show>
      </div>
    ));
    setShown(true);
    const first = document.querySelector('[data-testid="host"]')!.innerHTML;
    const direct = render(() => <SearchIcon aria-hidden="true" class="size-4 text-muted-foreground" />).container.innerHTML;
    expect(first).toBe(direct);
    expect(first).toContain('class="lucide lucide-search');
    expect(first).toContain("<circle");
    const again = copy();
    expect(drawn(() => again)).toBe(direct);
    expect(again).not.toBe(document.querySelector('[data-testid="host"] svg'));
    expect(build).toHaveBeenCalledTimes(1);
  });

  it("keeps one drawing per key: an instance's badge and accent copy as drawn", () => {
    const icon = fixedMarkupByKey(
      ({ accentColor, showBadge }: { accentColor?: string; showBadge: boolean }) => (
        <ProviderInstanceIcon driverKind="codex" displayName="Work Codex" accentColor={accentColor} showBadge={showBadge} iconClass="size-4" />
      ),
      ({ accentColor, showBadge }) => `${accentColor ?? ""}|${showBadge}`,
    );
    for (const input of [{ showBadge: false }, { accentColor: "#3b82f6", showBadge: true }, { showBadge: true }]) {
      const direct = render(() => <ProviderInstanceIcon driverKind="codex" displayName="Work Codex" accentColor={input.accentColor} showBadge={input.showBadge} iconClass="size-4" />)
        .container.innerHTML;
      expect(drawn(() => icon(input))).toBe(direct);
    }
    expect(drawn(() => icon({ accentColor: "#3b82f6", showBadge: true }))).toContain("WC");
    expect(drawn(() => icon({ showBadge: false }))).not.toContain('data-slot="provider-badge"');
  });
});
