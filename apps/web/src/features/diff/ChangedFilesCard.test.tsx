import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ChangedFilesCard, type ChangedFilesCardProps } from "./ChangedFilesCard.tsx";

const files = [
  { path: "src/a/b/x.ts", kind: "modified", additions: 3, deletions: 1 },
  { path: "src/a/b/y.ts", kind: "added", additions: 1200, deletions: 0 },
  { path: "README.md", kind: "modified", additions: 1, deletions: 1 },
];

const mount = (overrides: Partial<ChangedFilesCardProps> = {}) => {
  const host = document.createElement("div");
  document.body.append(host);
  const props: ChangedFilesCardProps = {
    turnId: "turn-1",
    files,
    expanded: false,
    showCompactPreview: true,
    allDirectoriesExpanded: true,
    onExpandedChange: vi.fn(),
    onToggleAllDirectories: vi.fn(),
    onOpenTurnDiff: vi.fn(),
    ...overrides,
  };
  const dispose = render(() => <ChangedFilesCard {...props} />, host);
  return { host, props, dispose: () => (dispose(), host.remove()) };
};

describe("ChangedFilesCard", () => {
  let cleanup = () => undefined as void;
  afterEach(() => cleanup());

  it("collapsed, names the count, totals and busiest scopes, and opens the diff at a previewed file", () => {
    const view = mount();
    cleanup = view.dispose;
    const text = view.host.textContent ?? "";
    expect(text).toContain("3 changed files");
    expect(view.host.querySelector("[data-diff-stat]")?.getAttribute("aria-label")).toBe("1204 additions, 2 deletions");
    expect(text).toContain("+1.2k");
    expect(text).toContain("src 2 files · root 1 file");
    expect(text).toContain("Show all 3 files");
    view.host.querySelector<HTMLButtonElement>("button[title='README.md']")!.click();
    expect(view.props.onOpenTurnDiff).toHaveBeenCalledWith("turn-1", "README.md");
  });

  it("expanded, shows the joined directory chain and opens a file's diff; Open diff opens at the first file", () => {
    const view = mount({ expanded: true });
    cleanup = view.dispose;
    const rows = [...view.host.querySelectorAll("button")].map((button) => button.textContent?.trim());
    expect(rows).toContain("Collapse all folders");
    expect(view.host.textContent).toContain("src/a/b");
    view.host.querySelector<HTMLButtonElement>("[data-changed-file='src/a/b/y.ts']")!.click();
    expect(view.props.onOpenTurnDiff).toHaveBeenLastCalledWith("turn-1", "src/a/b/y.ts");
    view.host.querySelector<HTMLButtonElement>("[data-open-turn-diff]")!.click();
    expect(view.props.onOpenTurnDiff).toHaveBeenLastCalledWith("turn-1", "src/a/b/x.ts");
  });
});
