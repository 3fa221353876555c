import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { expect, it } from "vitest";
import { INTERFACE_FONT_FILES, preloadInterfaceFonts } from "./fontPreload.ts";

it("preloads the two latin faces once, from files shipped with the app", () => {
  document.head.innerHTML = "";
  preloadInterfaceFonts();
  preloadInterfaceFonts();
  const links = [...document.head.querySelectorAll("link")];
  expect(links.map((link) => [...["rel", "as", "type", "crossorigin", "href"].map((name) => link.getAttribute(name))])).toEqual(
    INTERFACE_FONT_FILES.map((href) => ["preload", "font", "font/woff2", "anonymous", href]),
  );
  expect(INTERFACE_FONT_FILES.map((href) => href.split("/").pop())).toEqual(["inter-latin-wght-normal.woff2", "jetbrains-mono-latin-wght-normal.woff2"]);
  expect(INTERFACE_FONT_FILES.every((href) => !/^https?:/.test(href))).toBe(true);
  // The stylesheet's font-face rules name the same files.
  const css = readFileSync(join(dirname(import.meta.filename), "../../index.css"), "utf8");
  expect(css).toContain('@import "@fontsource-variable/inter/wght.css";');
  expect(css).toContain('@import "@fontsource-variable/jetbrains-mono/wght.css";');
});
