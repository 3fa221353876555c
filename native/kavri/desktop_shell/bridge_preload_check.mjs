// Runs the bridge script (the file named by the first argument) in a jsdom page and checks that the module preloads
// the page adds to its head are dropped, while every other element still goes in. Run by kavri_desktop_shell_tests
// (BridgeScript.*): node bridge_preload_check.mjs <script file>
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { JSDOM } from "jsdom";

const dom = new JSDOM(`<!doctype html><head><title>t</title></head><body><div id="list"></div></body>`, { runScripts: "outside-only" });
const { window } = dom;
const { document } = window;
window.__KAVRI__ = { invoke: () => Promise.resolve(null), listen: () => Promise.resolve(() => {}), emit: () => Promise.resolve() };
window.eval(readFileSync(process.argv[2], "utf8"));

const link = (rel, href) => Object.assign(document.createElement("link"), { rel, href });
// as a lazy import's preload helper adds them: appended to the head, its answer the node
const preload = link("modulepreload", "/assets/chunk-a.js");
assert.equal(document.head.appendChild(preload), preload);
const before = link("modulepreload", "/assets/chunk-b.js");
assert.equal(document.head.insertBefore(before, document.head.firstChild), before);
assert.equal(document.querySelectorAll('link[rel="modulepreload"]').length, 0);
// a lazy chunk's stylesheet, and anything else, goes in as before
const sheet = link("stylesheet", "/assets/chunk-a.css");
document.head.appendChild(sheet);
assert.equal(sheet.isConnected, true);
const meta = document.createElement("meta");
document.head.insertBefore(meta, sheet);
assert.equal(meta.nextSibling, sheet);
const row = document.createElement("div");
document.getElementById("list").appendChild(row);
assert.equal(row.isConnected, true);
console.log("bridge preloads: ok");
