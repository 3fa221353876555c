import { render } from "@solidjs/testing-library";
import { describe, expect, test } from "vitest";
import { Alert, AlertDescription, AlertTitle, EmptyMedia } from "./content-blocks.tsx";

const slotsOf = (root: Element) => Array.from(root.children).map((child) => child.getAttribute("data-slot"));

describe("alert", () => {
  test("an alert holding only a description renders the content slot alone", () => {
    const { container } = render(() => (
      <Alert>
        <AlertDescription>Only text</AlertDescription>
      </Alert>
    ));
    expect(slotsOf(container.firstElementChild as Element)).toEqual(["alert-content"]);
  });

  test("icons share the icon slot before the text; an alert-action goes last; bare text is content", () => {
    const { container } = render(() => (
      <Alert variant="warning">
        <svg id="a" />
        <AlertTitle>Title</AlertTitle>
        loose text
        <button type="button" data-slot="alert-action">
          Fix
        </button>
        <svg id="b" />
      </Alert>
    ));
    const root = container.firstElementChild as Element;
    expect(root.getAttribute("role")).toBe("alert");
    expect(slotsOf(root)).toEqual(["alert-icon", "alert-content", "alert-actions"]);
    expect(Array.from(root.children[0]?.children ?? []).map((icon) => icon.id)).toEqual(["a", "b"]);
    expect(root.children[1]?.textContent).toBe("Titleloose text");
  });
});

test("an icon media box draws two back cards hidden from assistive technology; the default only the box", () => {
  const icon = render(() => <EmptyMedia variant="icon" class="custom" />).container.firstElementChild as Element;
  expect(icon.querySelectorAll('[data-slot="empty-media-back"][aria-hidden="true"]')).toHaveLength(2);
  expect(icon.querySelectorAll(".custom")).toHaveLength(3);
  const plain = render(() => <EmptyMedia />).container.firstElementChild as Element;
  expect(plain.children).toHaveLength(1);
});
