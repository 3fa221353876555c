import { render } from "solid-js/web";
import { afterEach, expect, test, vi } from "vitest";
import { ComposerPendingReviewComments, isPendingReviewComment } from "./ComposerPendingReviewComments.tsx";

afterEach(() => document.body.replaceChildren());

test("one pill per comment, named by file and lines, each removable", () => {
  const host = document.createElement("div");
  document.body.append(host);
  const onRemove = vi.fn();
  const comments = [
    { id: "a", filePath: "src/app.ts", rangeLabel: "+3 to +4", text: "rename" },
    { id: "b", filePath: "README.md", rangeLabel: "L2", text: "typo" },
  ];
  const dispose = render(() => <ComposerPendingReviewComments comments={comments} onRemove={onRemove} />, host);
  expect(Array.from(host.querySelectorAll("[data-review-comment-pill]"), (pill) => pill.textContent)).toEqual(["src/app.ts +3 to +4", "README.md L2"]);
  (host.querySelector("[aria-label='Remove comment on README.md L2']") as HTMLButtonElement).click();
  expect(onRemove).toHaveBeenCalledWith("b");
  dispose();
});

test("nothing shows without comments, and a stored entry missing its fields is not one", () => {
  const host = document.createElement("div");
  document.body.append(host);
  const dispose = render(() => <ComposerPendingReviewComments comments={[]} onRemove={() => undefined} />, host);
  expect(host.querySelector("[data-testid='composer-review-comments']")).toBeNull();
  expect([{ id: "x" }, { id: "y", filePath: "a", rangeLabel: "L1", text: "t" }].filter(isPendingReviewComment).map((entry) => entry.id)).toEqual(["y"]);
  dispose();
});
