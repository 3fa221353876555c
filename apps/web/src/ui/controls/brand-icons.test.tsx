import { fireEvent, render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { beforeEach, describe, expect, test } from "vitest";
import {
  ClaudeAIIcon,
  GitIcon,
  OpenAIIcon,
  ProjectFavicon,
  projectFaviconCache,
  ProjectFaviconUrlContext,
  ProviderInstanceIcon,
  providerInitials,
} from "./brand-icons.tsx";

test.each([
  ["Local LLM", "LL"],
  ["x", "X"],
  ["my_work agent", "MW"],
  ["codex", "CO"],
  ["", ""],
  ["  --  ", ""],
])("initials of %j are %j", (name, initials) => {
  expect(providerInitials(name)).toBe(initials);
});

test.each([
  [GitIcon, "0 0 256 256"],
  [OpenAIIcon, "0 0 256 260"],
  [ClaudeAIIcon, "0 0 256 257"],
])("brand marks keep their view box", (Icon, viewBox) => {
  const { container } = render(() => <Icon class="size-4" />);
  expect(container.querySelector("svg")?.getAttribute("viewBox")).toBe(viewBox);
  expect(container.querySelectorAll("path")).toHaveLength(1);
});

test("a driver without a mark shows initials; an accented badge is white on the accent colour", () => {
  const { container } = render(() => (
    <ProviderInstanceIcon driverKind="ollama" displayName="Local LLM" showBadge accentColor="#336699" statusDotClass="bg-success" />
  ));
  const frame = container.firstElementChild as HTMLElement;
  expect(frame.firstElementChild?.textContent).toBe("LL");
  expect(frame.getAttribute("data-provider-accent-color")).toBe("#336699");
  expect(frame.style.getPropertyValue("--provider-accent")).toBe("#336699");
  const badge = frame.querySelector('[data-slot="provider-badge"]') as HTMLElement;
  expect(badge.className).toContain("text-white");
  expect(badge.getAttribute("aria-hidden")).toBe("true");
  const codex = render(() => <ProviderInstanceIcon driverKind="codex" displayName="codex" showBadge />);
  expect(codex.container.querySelector("svg")?.getAttribute("viewBox")).toBe("0 0 256 260");
  expect(codex.container.querySelector('[data-slot="provider-badge"]')?.className).toContain("bg-muted");
});

test("an instance icon follows its driver when the instance changes in place", () => {
  // The composer's model picker keeps one icon while the user moves between providers and threads.
  const [driverKind, setDriverKind] = createSignal("claudeAgent");
  const { container } = render(() => <ProviderInstanceIcon driverKind={driverKind()} displayName="Local LLM" />);
  const shown = () => container.querySelector("svg")?.getAttribute("viewBox") ?? container.textContent;
  const steps: ReadonlyArray<readonly [string, string]> = [
    ["claudeAgent", "0 0 256 257"],
    ["codex", "0 0 256 260"],
    ["ollama", "LL"],
    ["claudeAgent", "0 0 256 257"],
  ];
  for (const [driver, expected] of steps) {
    setDriverKind(driver);
    expect(shown(), driver).toBe(expected);
  }
});

describe("project favicon", () => {
  beforeEach(() => projectFaviconCache.clear());

  function mount(url: () => string | null) {
    return render(() => (
      <ProjectFaviconUrlContext.Provider value={() => url}>
        <ProjectFavicon environmentId="env" cwd="/work/app" class="custom" />
      </ProjectFaviconUrlContext.Provider>
    ));
  }

  test("a project without a favicon shows the folder glyph and no image", () => {
    const { container } = mount(() => "http://127.0.0.1/assets/sig/project-favicon-missing");
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector("svg")?.getAttribute("class")).toContain("custom");
  });

  test("without a favicon source the fallback glyph is shown with the given class, fixed or changing", () => {
    const Glyph = (props: { class?: string }) => <svg data-glyph class={props.class} />;
    const fixed = render(() => <ProjectFavicon environmentId="env" cwd="/work/app" class="size-4" fallbackIcon={Glyph} />);
    const glyph = fixed.container.querySelector("svg[data-glyph]");
    expect(glyph?.getAttribute("class")?.split(" ")).toEqual(["shrink-0", "text-icon-muted", "size-4"]);
    expect(fixed.container.querySelector("img")).toBeNull();

    const [size, setSize] = createSignal("size-4");
    const changing = render(() => <ProjectFavicon environmentId="env" cwd="/work/app" class={size()} />);
    const folder = () => changing.container.querySelector("svg")?.getAttribute("class") ?? "";
    expect(folder()).toContain("size-4");
    setSize("size-5");
    expect(folder()).toContain("size-5");
    expect(folder()).not.toContain("size-4");
  });

  test("a loaded favicon is cached and shown at once by a second view; a failed one leaves the cache", () => {
    const address = "http://127.0.0.1/assets/a/icon-1";
    const first = mount(() => address);
    const hidden = first.container.querySelector("img[hidden]") as HTMLImageElement;
    fireEvent.load(hidden);
    const shown = first.container.querySelector("img:not([hidden])") as HTMLImageElement;
    expect(shown.getAttribute("src")).toBe(address);
    expect(projectFaviconCache.size).toBe(1);

    const second = mount(() => address);
    const image = second.container.querySelector("img:not([hidden])") as HTMLImageElement;
    expect(image.getAttribute("src")).toBe(address);
    fireEvent.error(image);
    expect(projectFaviconCache.size).toBe(0);
    expect(second.container.querySelector("img:not([hidden])")).toBeNull();
    expect(second.container.querySelector("svg")).not.toBeNull();
  });

  test("a refreshed address with the same last segment keeps the image until the new one loads", () => {
    const [url, setUrl] = createSignal<string | null>("http://127.0.0.1/assets/sig1/icon-1");
    const view = mount(url);
    fireEvent.load(view.container.querySelector("img[hidden]") as HTMLImageElement);
    setUrl("http://127.0.0.1/assets/sig2/icon-1");
    const shown = view.container.querySelector("img:not([hidden])") as HTMLImageElement;
    expect(shown.getAttribute("src")).toBe("http://127.0.0.1/assets/sig1/icon-1");
    fireEvent.load(view.container.querySelector("img[hidden]") as HTMLImageElement);
    expect(view.container.querySelector("img:not([hidden])")?.getAttribute("src")).toBe("http://127.0.0.1/assets/sig2/icon-1");
  });
});
