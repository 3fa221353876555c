// Test files of the web project share one jsdom per worker (building a jsdom and loading the modules again for every
// file cost several times the tests themselves). Each file therefore starts from what it would get fresh: an empty
// body, empty storages, a plain root element, the first URL, real timers and the window members some tests replace.
// Rendered views are disposed after every test, so nothing left mounted reacts once a file is done.
import { cleanup } from "@solidjs/testing-library";
import { afterEach, vi } from "vitest";

type Saved = Map<string, { descriptor: PropertyDescriptor | undefined; value: unknown }>;
type Pristine = { href: string; window: Saved; navigator: Saved };

const WINDOW_MEMBERS = ["matchMedia", "scrollTo", "scrollBy", "ResizeObserver", "IntersectionObserver", "indexedDB", "localStorage", "sessionStorage", "requestIdleCallback", "cancelIdleCallback"] as const;
const NAVIGATOR_MEMBERS = ["clipboard"] as const;
const KEY = Symbol.for("kavri.test.pristineDocument");

const capture = (target: object, keys: readonly string[]): Saved =>
  new Map(keys.map((key) => [key, { descriptor: Object.getOwnPropertyDescriptor(target, key), value: Reflect.get(target, key) }]));

// Members the environment defines as accessors keep the accessor: a test's assignment went through its setter.
const restore = (target: object, saved: Saved) => {
  for (const [key, { descriptor, value }] of saved) {
    if (descriptor === undefined) {
      Reflect.deleteProperty(target, key);
      continue;
    }
    if (Reflect.get(target, key) === value) continue;
    if (!Reflect.set(target, key, value) || Reflect.get(target, key) !== value) Object.defineProperty(target, key, descriptor);
  }
};

// Kept per document: a file of another environment between two jsdom files gets the next one a new window.
const host = globalThis as typeof globalThis & { [KEY]?: WeakMap<object, Pristine> };
const seen = (host[KEY] ??= new WeakMap());

vi.useRealTimers();
vi.unstubAllGlobals();
vi.restoreAllMocks();
if (typeof document !== "undefined") {
  let pristine = seen.get(document);
  if (pristine === undefined) {
    pristine = { href: location.href, window: capture(window, WINDOW_MEMBERS), navigator: capture(navigator, NAVIGATOR_MEMBERS) };
    seen.set(document, pristine);
  }
  restore(window, pristine.window);
  restore(navigator, pristine.navigator);
  document.body.replaceChildren();
  for (const attribute of [...document.body.attributes]) document.body.removeAttribute(attribute.name);
  for (const attribute of [...document.documentElement.attributes]) document.documentElement.removeAttribute(attribute.name);
  document.title = "";
  localStorage.clear();
  sessionStorage.clear();
  if (location.href !== pristine.href) history.replaceState(null, "", pristine.href);
}

afterEach(() => cleanup());
