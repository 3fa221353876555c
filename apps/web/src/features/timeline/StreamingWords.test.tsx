import { cleanup, render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { afterEach, expect, test } from "vitest";
import { StreamingWords } from "./StreamingWords.tsx";

afterEach(cleanup);

test("a continuation keeps the words already shown and adds only the new ones; other text starts over", () => {
  const [text, setText] = createSignal("Reading the con");
  const { container } = render(() => <StreamingWords text={text()} />);
  const words = () => [...container.querySelectorAll("[data-word]")];
  const first = words()[0];
  setText("Reading the config file");
  expect(words().map((w) => w.textContent)).toEqual(["Reading", "the", "config", "file"]);
  expect(words()[0]).toBe(first);
  expect(container.textContent).toBe("Reading the config file");
  setText("Something else");
  expect(words().map((w) => w.textContent)).toEqual(["Something", "else"]);
  expect(words()[0]).not.toBe(first);
});
