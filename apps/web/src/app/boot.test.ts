import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { beforeEach, expect, test } from "vitest";

// The boot script as the page carries it, inline in index.html.
const html = readFileSync(join(dirname(import.meta.filename), "../../index.html"), "utf8");
const bootScript = /<script>([\s\S]*?)<\/script>/.exec(html)![1]!;

const boot = (stored: Record<string, string>, systemDark: boolean) => {
  localStorage.clear();
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  window.matchMedia = ((query: string) => ({ matches: query.includes("dark") && systemDark })) as typeof window.matchMedia;
  new Function(bootScript)();
  const root = document.documentElement;
  return {
    dark: root.classList.contains("dark"),
    themeId: root.dataset["themeId"] ?? null,
    selected: root.getAttribute("data-theme-selected"),
    themeColor: document.querySelector('meta[name="theme-color"]')!.getAttribute("content"),
    background: root.style.backgroundColor,
    bootBackground: root.style.getPropertyValue("--boot-background") || null,
    bootForeground: root.style.getPropertyValue("--boot-foreground") || null,
  };
};

beforeEach(() => {
  const root = document.documentElement;
  root.className = "";
  root.removeAttribute("style");
  root.removeAttribute("data-theme-id");
  root.removeAttribute("data-theme-selected");
  document.head.innerHTML = '<meta name="theme-color" content="#000000">';
});

test.each([
  [
    "legacy kavricode-dark",
    { "kavricode:theme": "kavricode-dark" },
    false,
    { dark: true, themeId: "kavricode", selected: "true", themeColor: "#000000", bootBackground: "#000000" },
  ],
  [
    "light alone",
    { "kavricode:theme": "light" },
    true,
    { dark: false, themeId: null, selected: "true", themeColor: "#ffffff", bootBackground: "#ffffff", bootForeground: "#262626" },
  ],
  ["no keys, dark system", {}, true, { dark: true, themeId: null, selected: null, themeColor: "#000000", bootBackground: null }],
  ["no keys, light system", {}, false, { dark: false, themeId: null, selected: null, themeColor: "#ffffff" }],
  [
    "a dark half names ocean over an unknown theme",
    { "kavricode:theme": "custom-x", "kavricode:theme-halves:v1": '{"dark":"ocean"}' },
    true,
    { dark: true, themeId: "ocean", selected: "true", themeColor: "#04091a" },
  ],
  [
    "a malformed halves value is ignored",
    { "kavricode:theme": "grove", "kavricode:theme-halves:v1": "{oops", "kavricode:theme-appearance-mode": "dark" },
    false,
    { dark: true, themeId: "grove", selected: "true", themeColor: "#06110b" },
  ],
  [
    "follow-system true with a light theme id",
    { "kavricode:theme": "iris", "kavricode:theme-follow-system": "true" },
    true,
    { dark: true, themeId: "iris", selected: "true", themeColor: "#0a0416" },
  ],
])("%s", (_name, stored, systemDark, expected) => {
  expect(boot(stored, systemDark)).toMatchObject(expected);
});

test("a failing storage falls back to the system scheme", () => {
  const original = Object.getOwnPropertyDescriptor(window, "localStorage")!;
  Object.defineProperty(window, "localStorage", { configurable: true, get: () => { throw new Error("denied"); } });
  try {
    window.matchMedia = ((query: string) => ({ matches: query.includes("dark") })) as typeof window.matchMedia;
    new Function(bootScript)();
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(document.querySelector('meta[name="theme-color"]')!.getAttribute("content")).toBe("#000000");
  } finally {
    Object.defineProperty(window, "localStorage", original);
  }
});

test("the document carries the splash and one module entry script", () => {
  const doc = new DOMParser().parseFromString(html, "text/html");
  expect(doc.querySelector("#root > #boot-shell > #boot-shell-card > img#boot-shell-logo")).not.toBeNull();
  expect(doc.querySelector("#boot-shell-card")!.getAttribute("aria-label")).toBe("KavriCode splash screen");
  expect(doc.querySelectorAll("script[type='module'][src]")).toHaveLength(1);
});
