import { createMemo, createSignal, Show } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, expect, test } from "vitest";
import { KeyedFor } from "./connectionsShared.tsx";

afterEach(() => {
  document.body.innerHTML = "";
});

test("rows keep their place across snapshots that rebuild every item, and follow each item's latest value", () => {
  const [items, setItems] = createSignal([
    { id: "a", label: "First" },
    { id: "b", label: "Second" },
  ]);
  const host = document.createElement("div");
  document.body.append(host);
  const dispose = render(
    () => (
      <KeyedFor each={items()} by={(item) => item.id}>
        {(item) => <p data-id={item().id}>{item().label}</p>}
      </KeyedFor>
    ),
    host,
  );
  const first = host.querySelector("[data-id='a']");
  setItems([
    { id: "b", label: "Second, renamed" },
    { id: "a", label: "First" },
    { id: "c", label: "Third" },
  ]);
  expect([...host.querySelectorAll("p")].map((row) => row.textContent)).toEqual(["Second, renamed", "First", "Third"]);
  expect(host.querySelector("[data-id='a']")).toBe(first);
  // A key that leaves and comes back gets a row of its own, showing its new value.
  setItems([{ id: "c", label: "Third" }]);
  setItems([
    { id: "a", label: "First, again" },
    { id: "c", label: "Third" },
  ]);
  expect([...host.querySelectorAll("p")].map((row) => row.textContent)).toEqual(["First, again", "Third"]);
  dispose();
});

test("a list taken down in the same update that changes its items comes down once, without running its section again", () => {
  // The section shows only for one route, and its items follow the route: one change hides the section and changes
  // the list's items, and whichever the update reaches first, taking the rows down reads nothing out of date.
  const [route, setRoute] = createSignal("settings");
  const host = document.createElement("div");
  document.body.append(host);
  let sectionRuns = 0;
  const dispose = render(() => {
    const current = createMemo(() => route());
    const shown = createMemo(() => current() === "settings");
    const items = createMemo(() => [`${current()}-1`, `${current()}-2`]);
    return (
      <Show when={shown()}>
        {(() => {
          sectionRuns += 1;
          return (
            <section>
              <KeyedFor each={items()} by={(item) => item}>
                {(item) => <p>{item()}</p>}
              </KeyedFor>
            </section>
          );
        })()}
      </Show>
    );
  }, host);
  expect(host.querySelectorAll("p")).toHaveLength(2);
  expect(() => setRoute("thread")).not.toThrow();
  expect(host.querySelector("section")).toBeNull();
  expect(sectionRuns).toBe(1);
  dispose();
});
