import { fireEvent, render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { describe, expect, test, vi } from "vitest";
import { DraftInput } from "./draft-input.tsx";
import { Input } from "./input.tsx";
import { Textarea } from "./textarea.tsx";

function setup(initial = "main") {
  const [upstream, setUpstream] = createSignal(initial);
  const onCommit = vi.fn();
  const view = render(() => <DraftInput value={upstream()} onCommit={onCommit} />);
  const input = view.container.querySelector("input")!;
  const type = (text: string) => {
    input.value = text;
    fireEvent.input(input);
  };
  return { input, onCommit, setUpstream, type };
}

describe("DraftInput", () => {
  test("focus then blur commits nothing, nor does typing the upstream text again", () => {
    const { input, onCommit, type } = setup();
    fireEvent.focus(input);
    fireEvent.blur(input);
    fireEvent.focus(input);
    type("mai");
    type("main");
    fireEvent.blur(input);
    expect(onCommit).not.toHaveBeenCalled();
  });

  test("Enter commits and leaves the field", () => {
    const { input, onCommit, type } = setup();
    input.focus();
    fireEvent.focus(input);
    type("dev");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onCommit).toHaveBeenCalledExactlyOnceWith("dev");
    expect(document.activeElement).not.toBe(input);
  });

  test("a caller's handler that cancels Enter stops the commit", () => {
    const onCommit = vi.fn();
    const { container } = render(() => (
      <DraftInput value="a" onCommit={onCommit} onKeyDown={(event) => event.preventDefault()} />
    ));
    const input = container.querySelector("input")!;
    input.focus();
    fireEvent.focus(input);
    input.value = "b";
    fireEvent.input(input);
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onCommit).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(input);
  });

  test("an upstream change while typing keeps the typed text; after blur the new upstream shows", () => {
    const { input, onCommit, setUpstream, type } = setup();
    fireEvent.focus(input);
    type("feature");
    setUpstream("other");
    expect(input.value).toBe("feature");
    type("other");
    fireEvent.blur(input);
    expect(onCommit).not.toHaveBeenCalled();
    expect(input.value).toBe("other");
    setUpstream("third");
    expect(input.value).toBe("third");
  });

  test('clearing the field and leaving commits ""', () => {
    const { input, onCommit, type } = setup();
    fireEvent.focus(input);
    type("");
    fireEvent.blur(input);
    expect(onCommit).toHaveBeenCalledExactlyOnceWith("");
  });
});

describe("fields", () => {
  test("a numeric size sets the native width and keeps the default height", () => {
    const { container } = render(() => <Input size={12} />);
    const frame = container.querySelector("[data-slot=input-control]")!;
    expect(frame.getAttribute("data-size")).toBe("12");
    expect(container.querySelector("input")!.getAttribute("size")).toBe("12");
    expect(container.querySelector("input")!.className).toContain("h-8.5");
  });

  test("an unstyled input without a class renders a frame without a class attribute", () => {
    const { container } = render(() => <Input unstyled />);
    expect(container.querySelector("[data-slot=input-control]")!.hasAttribute("class")).toBe(false);
  });

  test("text areas without an id each get a different one", () => {
    const { container } = render(() => (
      <>
        <Textarea />
        <Textarea />
      </>
    ));
    const [a, b] = Array.from(container.querySelectorAll("textarea")).map((area) => area.id);
    expect(a).toBeTruthy();
    expect(a).not.toBe(b);
  });
});
