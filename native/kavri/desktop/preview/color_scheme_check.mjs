// Runs color_scheme.js in a jsdom page whose engine prefers one scheme or the other, and checks what the page's
// matchMedia and style sheets see when the desktop forces a scheme. Run by kavri_desktop_tests
// (PageScripts.*): node color_scheme_check.mjs
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { JSDOM } from "jsdom";

const dom = new JSDOM(
  `<!doctype html><html><head><style id="own">
  @media (prefers-color-scheme: dark) { body { color: white } }
  @media screen and (prefers-color-scheme: light) { p { color: black } }
  @supports (display: grid) { @media (prefers-color-scheme: dark) { a { color: gold } } }
  @media (min-width: 10px) { b { color: red } }
  </style></head><body><p>x</p></body></html>`,
  { runScripts: "outside-only" },
);
const { window } = dom;
const { document } = window;

// The engine: one preference for the whole program, which the window's appearance sets. Its lists answer for the
// present state, also before their change events have gone out.
let engineDark = false;
const engineLists = [];
window.matchMedia = (query) => {
  const evaluate = () =>
    !/\(prefers-color-scheme:\s*(dark|light)\)/.test(query) || /:\s*dark/.test(query) === engineDark;
  const list = new window.EventTarget();
  list.media = query;
  Object.defineProperty(list, "matches", { get: evaluate });
  list.notified = evaluate();
  engineLists.push(list);
  return list;
};
const setEngine = (dark) => {
  engineDark = dark;
  for (const list of engineLists) {
    if (list.matches === list.notified) continue;
    list.notified = list.matches;
    list.dispatchEvent(new window.Event("change"));
  }
};
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const source = readFileSync(new URL("color_scheme.js", import.meta.url), "utf8");
window.eval(source);
window.eval(source); // a second copy changes nothing

const queries = () => [...document.getElementById("own").sheet.cssRules].map((rule) => rule.media?.mediaText ?? rule.cssRules[0].media.mediaText);
const asked = (scheme) => window.matchMedia(`(prefers-color-scheme: ${scheme})`).matches;
const own = ["(prefers-color-scheme: dark)", "screen and (prefers-color-scheme: light)", "(prefers-color-scheme: dark)", "(min-width: 10px)"];
const turned = ["(prefers-color-scheme: light)", "screen and (prefers-color-scheme: dark)", "(prefers-color-scheme: light)", "(min-width: 10px)"];

// Nothing forced: the engine's own answers, the page's own queries.
assert.deepEqual([asked("dark"), asked("light")], [false, true]);
assert.deepEqual(queries(), own);
const followed = window.matchMedia("(prefers-color-scheme: dark)");
const changes = [];
followed.addEventListener("change", (event) => changes.push(event.type));
followed.onchange = () => changes.push("onchange");

// Dark forced on a light engine: the queries are turned round, so that the engine applies the page's dark rules.
window.__kavriColorScheme("dark");
assert.deepEqual([asked("dark"), asked("light"), followed.matches], [true, false, true]);
assert.deepEqual(changes, ["change", "onchange"]);
assert.deepEqual(queries(), turned);
assert.equal(document.documentElement.style.colorScheme, "dark");
assert.equal(window.matchMedia("(min-width: 10px)").media, "(min-width: 10px)");

// Sheets and rules the page adds afterwards are turned round too.
const later = document.createElement("style");
later.textContent = "@media (prefers-color-scheme: dark) { i { color: white } }";
document.head.append(later);
await flush();
assert.equal(later.sheet.cssRules[0].media.mediaText, "(prefers-color-scheme: light)");
const index = later.sheet.insertRule("@media (prefers-color-scheme: light) { u { color: black } }", 1);
assert.equal(later.sheet.cssRules[index].media.mediaText, "(prefers-color-scheme: dark)");

// The window turns dark as well: the engine now prefers what is forced, and the page's own queries come back.
setEngine(true);
assert.deepEqual(queries(), own);
assert.deepEqual([asked("dark"), asked("light"), followed.matches], [true, false, true]);
assert.deepEqual(changes, ["change", "onchange"]);

// Light forced on the dark engine; then the system's scheme, which is the engine's.
window.__kavriColorScheme("light");
assert.deepEqual([asked("dark"), asked("light"), followed.matches], [false, true, false]);
assert.deepEqual(queries(), turned);
assert.equal(later.sheet.cssRules[0].media.mediaText, "(prefers-color-scheme: light)");
window.__kavriColorScheme("system");
assert.deepEqual([asked("dark"), asked("light"), followed.matches], [true, false, true]);
assert.deepEqual(queries(), own);
assert.equal(later.sheet.cssRules[0].media.mediaText, "(prefers-color-scheme: dark)");
assert.equal(document.documentElement.style.colorScheme, "");
assert.deepEqual(changes, ["change", "onchange", "change", "onchange", "change", "onchange"]);

// With nothing forced, a sheet added later keeps its queries, and the page's own root colour scheme stays.
document.documentElement.style.colorScheme = "light dark";
const plain = document.createElement("style");
plain.textContent = "@media (prefers-color-scheme: light) { s { color: black } }";
document.head.append(plain);
await flush();
window.__kavriColorScheme("system");
assert.equal(plain.sheet.cssRules[0].media.mediaText, "(prefers-color-scheme: light)");
assert.equal(document.documentElement.style.colorScheme, "light dark");

console.log("color scheme: ok");
