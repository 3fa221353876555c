// Runs the bridge script (the file named by the first argument) in a jsdom page with a stand-in for the shell's
// page facility and checks its window keys: a key the page leaves alone is the window's (zoom, settings, reload),
// one that something in the page takes (a terminal's Ctrl+R, the in-app browser's own zoom key) is not, and a
// key the window acts on is still seen by the page. Run by kavri_desktop_shell_tests (BridgeScript.*):
// node bridge_keys_check.mjs <script file>
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { JSDOM, VirtualConsole } from "jsdom";

// jsdom does not reload: it reports each attempt as a "navigation" it has not implemented.
let reloads = 0;
const virtualConsole = new VirtualConsole();
virtualConsole.on("jsdomError", (error) => {
  if (/navigation/.test(error.message)) reloads += 1;
  else throw error;
});
const dom = new JSDOM(`<!doctype html><body><div id="plain" tabindex="0"></div><textarea id="terminal"></textarea></body>`, {
  runScripts: "outside-only",
  virtualConsole,
});
const { window } = dom;
const { document } = window;
const calls = [];
window.__KAVRI__ = {
  invoke: (command, args) => {
    calls.push(JSON.parse(JSON.stringify([command, args])));
    return Promise.resolve(null);
  },
  listen: () => Promise.resolve(() => {}),
  emit: (event, payload) => {
    calls.push(JSON.parse(JSON.stringify([event, payload])));
    return Promise.resolve();
  },
};
window.eval(readFileSync(process.argv[2], "utf8"));

// The terminal stand-in takes what a terminal encodes for its program: its default is prevented.
const taken = new Set(["r", "="]);
const seen = [];
document.getElementById("terminal").addEventListener("keydown", (event) => {
  seen.push(event.key);
  if (taken.has(event.key)) {
    event.preventDefault();
    event.stopPropagation();
  }
});

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const press = async (id, key, modifiers = { ctrlKey: true }) => {
  calls.length = 0;
  reloads = 0;
  const event = new window.KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...modifiers });
  document.getElementById(id).dispatchEvent(event);
  await flush();
  return { calls: [...calls], reloads, prevented: event.defaultPrevented };
};

const cases = [
  // where, key, modifiers, what the window does
  ["plain", "=", { ctrlKey: true }, { calls: [["zoom", { delta: 1 }]], reloads: 0 }],
  ["plain", "-", { ctrlKey: true }, { calls: [["zoom", { delta: -1 }]], reloads: 0 }],
  ["plain", "0", { ctrlKey: true }, { calls: [["zoom", { delta: 0 }]], reloads: 0 }],
  ["plain", ",", { ctrlKey: true }, { calls: [["desktop:menu-action", "open-settings"]], reloads: 0 }],
  ["plain", "F11", {}, { calls: [["set_fullscreen", { value: true }]], reloads: 0 }],
  ["plain", "q", { ctrlKey: true }, { calls: [["window_close", {}]], reloads: 0 }],
  ["plain", "r", { ctrlKey: true }, { calls: [], reloads: 1 }],
  ["plain", "r", { ctrlKey: true, altKey: true }, { calls: [], reloads: 0 }],
  // the terminal's own keys stay its own; the ones it leaves are the window's
  ["terminal", "r", { ctrlKey: true }, { calls: [], reloads: 0 }],
  ["terminal", "=", { ctrlKey: true }, { calls: [], reloads: 0 }],
  ["terminal", "-", { ctrlKey: true }, { calls: [["zoom", { delta: -1 }]], reloads: 0 }],
];
for (const [id, key, modifiers, expected] of cases) {
  const { calls: made, reloads: reloaded } = await press(id, key, modifiers);
  assert.deepEqual({ calls: made, reloads: reloaded }, expected, `${JSON.stringify(modifiers)} ${key} in #${id}`);
}
// The terminal saw every key pressed in it, the window's own included.
assert.deepEqual(seen, ["r", "=", "-"]);

console.log("bridge keys: ok");
