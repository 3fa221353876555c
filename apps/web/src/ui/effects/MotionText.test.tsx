import { cleanup, render } from "@solidjs/testing-library";
import { afterEach, describe, expect, it } from "vitest";
import { ShimmerText, ThinkingStatusLine } from "./MotionText.tsx";

afterEach(cleanup);

describe("shimmering text", () => {
  it("is one span carrying its text for the moving layer", () => {
    const { container } = render(() => <ShimmerText class="italic">Reading files</ShimmerText>);
    const span = container.firstElementChild as HTMLElement;
    expect(span.className).toBe("t-shimmer italic");
    expect(span.dataset["text"]).toBe("Reading files");
    expect(span.textContent).toBe("Reading files");
  });

  it("is how the status line shimmers; without shimmer the line is plain", () => {
    const { container } = render(() => (
      <>
        <ThinkingStatusLine text="Thinking…" />
        <ThinkingStatusLine text="Editing" shimmer={false} />
      </>
    ));
    const [shimmering, plain] = [...container.querySelectorAll<HTMLElement>(".t-think .is-live")];
    expect(shimmering!.classList.contains("t-shimmer")).toBe(true);
    expect(shimmering!.classList.contains("is-shimmer")).toBe(true);
    expect(shimmering!.dataset["text"]).toBe("Thinking…");
    expect(plain!.classList.contains("t-shimmer")).toBe(false);
    expect(plain!.classList.contains("is-shimmer")).toBe(false);
    expect(plain!.dataset["text"]).toBe("Editing");
  });
});
