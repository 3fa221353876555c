// Runs the bridge script (the file named by the first argument) in a jsdom page with a stand-in for the shell's
// page facility and checks which elements of its title bars move the window. Run by kavri_desktop_shell_tests
// (BridgeScript.*): node bridge_script_check.mjs <script file>
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { JSDOM } from "jsdom";

const dom = new JSDOM(
  `<!doctype html><body>
  <header id="bar" class="drag-region"><span id="pad">pad</span>
    <div id="tabs" role="tablist" class="relative [-webkit-app-region:no-drag] flex"><div id="chip" role="tab"><span id="chip-text">Page</span></div></div>
    <span id="title">Thread</span>
    <button id="toggle" disabled><svg id="icon"></svg></button>
    <div id="group" role="group"><button id="open">Open</button></div>
  </header>
  <main id="body"><button id="outside">x</button></main></body>`,
  { runScripts: "outside-only" },
);
const { window } = dom;
const { document } = window;
window.__KAVRI__ = { invoke: () => Promise.resolve(null), listen: () => Promise.resolve(() => {}), emit: () => Promise.resolve() };
window.eval(readFileSync(process.argv[2], "utf8"));
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
// each element's mark: "" moves the window, "false" is a control's, null none
const marks = (...ids) => Object.fromEntries(ids.map((id) => [id, document.getElementById(id).getAttribute("data-kavri-drag-region")]));

await flush(); // the script stamps once the document has loaded

// The bar and its plain parts move the window; its tab strip (marked no-drag), its tab, a disabled button and the
// buttons of a group, with all they hold, are controls; nothing outside the bar is marked.
assert.deepEqual(marks("bar", "pad", "title", "group", "tabs", "chip", "chip-text", "toggle", "icon", "open", "body", "outside"), {
  bar: "",
  pad: "",
  title: "",
  group: "",
  tabs: "false",
  chip: "false",
  "chip-text": "false",
  toggle: "false",
  icon: "false",
  open: "false",
  body: null,
  outside: null,
});

// What comes into the bar later is marked as what it is: a new tab, a new label, a label that becomes a control.
const tab = document.createElement("div");
tab.id = "second";
tab.setAttribute("role", "tab");
document.getElementById("tabs").append(tab);
const label = document.createElement("span");
label.id = "label";
document.getElementById("bar").append(label);
document.getElementById("title").className = "[-webkit-app-region:no-drag]";
await flush();
assert.deepEqual(marks("second", "label", "title"), { second: "false", label: "", title: "false" });

// A bar that stops being one moves nothing, with all it holds.
document.getElementById("bar").classList.remove("drag-region");
await flush();
assert.equal(document.querySelectorAll("[data-kavri-drag-region]").length, 0);
// and one that becomes one is marked again
document.getElementById("bar").classList.add("drag-region");
await flush();
assert.deepEqual(marks("bar", "pad", "chip"), { bar: "", pad: "", chip: "false" });

console.log("bridge script: ok");
