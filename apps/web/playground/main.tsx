import "./playground.css";
import type { Component } from "solid-js";
import { For } from "solid-js";
import { render } from "solid-js/web";

// `?page=button` shows pages/button.tsx; `&dir=rtl` and `&theme=dark` set the document's direction and theme.
const pages = import.meta.glob<{ default: Component }>("./pages/*.tsx");
const params = new URLSearchParams(location.search);
const name = params.get("page");
if (params.get("dir") === "rtl") document.documentElement.dir = "rtl";
if (params.get("theme") === "dark") document.documentElement.classList.add("dark");

const root = document.getElementById("root");
const load = name ? pages[`./pages/${name}.tsx`] : undefined;
if (root && load) {
  void load().then((page) => {
    render(() => <page.default />, root);
    document.body.dataset.ready = "";
  });
} else if (root) {
  const names = Object.keys(pages).map((path) => path.replace(/^\.\/pages\/(.*)\.tsx$/, "$1"));
  render(
    () => (
      <ul class="p-6">
        <For each={names}>
          {(page) => (
            <li>
              <a class="underline" href={`?page=${page}`}>
                {page}
              </a>
            </li>
          )}
        </For>
      </ul>
    ),
    root,
  );
  document.body.dataset.ready = "";
}
