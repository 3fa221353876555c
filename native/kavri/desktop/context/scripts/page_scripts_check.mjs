// Runs the page scripts in a jsdom page with a stand-in for the shell's message handler and checks what
// they post and how they settle. Run by kavri_desktop_tests (PageScripts.*): node page_scripts_check.mjs
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { JSDOM, VirtualConsole } from "jsdom";

// jsdom cannot follow the links the page leaves alone; every other page error fails the check
const quiet = new VirtualConsole();
quiet.on("jsdomError", (error) => {
  if (!String(error.message).startsWith("Not implemented: navigation")) {
    console.error(error);
    process.exitCode = 1;
  }
});

const here = new URL(".", import.meta.url);
// values from the page belong to another realm: compare their JSON
const same = (actual, expected) => assert.equal(JSON.stringify(actual), JSON.stringify(expected));
const source = (name) => readFileSync(new URL(name, here), "utf8");

// withReplies: the handler's postMessage returns a promise of the reply (otherwise the shell calls
// __KAVRI_IPC__.reply later).
function page({ withReplies }) {
  const dom = new JSDOM(`<!doctype html><body><div id="bar" data-kavri-drag-region><span id="t">x</span></div>
    <div id="off" data-kavri-drag-region="false"></div><a id="out" href="https://h/p" target="_blank">o</a>
    <a id="file" href="file:///etc/passwd" target="_blank">f</a><a id="in" href="https://h/q">i</a></body>`, {
    runScripts: "outside-only",
    url: "https://app.invalid/",
    virtualConsole: quiet,
  });
  const window = dom.window;
  const posted = [];
  const answers = new Map();
  window.webkit = {
    messageHandlers: {
      kavri: {
        postMessage(text) {
          const message = JSON.parse(text);
          posted.push(message);
          const answer = answers.get(message.cmd) ?? { ok: true, value: null };
          if (withReplies) return Promise.resolve(JSON.stringify(answer));
          setTimeout(() => window.__KAVRI_IPC__.reply(message.id, JSON.stringify(answer)), 0);
          return undefined;
        },
      },
    },
  };
  for (const name of ["core.js", "dialog.js", "opener.js", "updater.js"]) window.eval(source(name));
  return { window, posted, answers };
}

for (const withReplies of [true, false]) {
  const { window, posted, answers } = page({ withReplies });
  const api = window.__KAVRI__;

  // invoke resolves with the value and rejects with the error text
  answers.set("get_client_settings", { ok: true, value: { theme: "dark" } });
  same(await api.invoke("get_client_settings"), { theme: "dark" });
  same(posted.at(-1).args, {});
  answers.set("zoom", { ok: false, error: "Command zoom not allowed by ACL" });
  await assert.rejects(api.invoke("zoom", { delta: 1 }), (e) => e === "Command zoom not allowed by ACL");
  same(posted.at(-1).args, { delta: 1 });

  // listen registers a callback id; events reach it until the returned function unlistens
  answers.set("plugin:event|listen", { ok: true, value: 42 });
  const seen = [];
  const unlisten = await api.listen("desktop:menu-action", (event) => seen.push(event.payload));
  const listen = posted.at(-1);
  assert.equal(listen.cmd, "plugin:event|listen");
  assert.equal(listen.args.event, "desktop:menu-action");
  window.__KAVRI_IPC__.event(listen.args.handler, { event: "desktop:menu-action", id: 42, payload: "open-settings" });
  same(seen, ["open-settings"]);
  await unlisten();
  same(posted.at(-1), { id: posted.at(-1).id, cmd: "plugin:event|unlisten", args: { event: "desktop:menu-action", eventId: 42 } });
  window.__KAVRI_IPC__.event(listen.args.handler, { event: "desktop:menu-action", id: 42, payload: "again" });
  same(seen, ["open-settings"]);

  await api.emit("desktop:menu-action", "open-settings");
  same(posted.at(-1).args, { event: "desktop:menu-action", payload: "open-settings" });

  // drag regions: a press moves the window, a double press toggles maximize; "false" and other buttons do not
  const press = (id, detail, button = 0) =>
    window.document.getElementById(id).dispatchEvent(new window.MouseEvent("mousedown", { bubbles: true, detail, button }));
  const before = posted.length;
  press("bar", 1);
  press("bar", 2);
  press("bar", 1, 2);
  press("off", 1);
  press("t", 1); // a descendant is a region only when marked itself
  await new Promise((r) => setTimeout(r, 5));
  same(posted.slice(before).map((m) => m.cmd), ["plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"]);

  // a press that lands on the region within the box of an element marked "false" (a control it went through)
  // moves nothing; beside that box it does
  const off = window.document.getElementById("off");
  off.getBoundingClientRect = () => ({ left: 10, top: 0, right: 30, bottom: 20, width: 20, height: 20 });
  const pressAt = (clientX) =>
    window.document.getElementById("bar").dispatchEvent(new window.MouseEvent("mousedown", { bubbles: true, detail: 1, button: 0, clientX, clientY: 5 }));
  const around = posted.length;
  pressAt(15);
  pressAt(30);
  pressAt(9);
  await new Promise((r) => setTimeout(r, 5));
  same(posted.slice(around).map((m) => m.cmd), ["plugin:window|start_dragging", "plugin:window|start_dragging"]);
  delete off.getBoundingClientRect;

  // links that leave the page go to the opener; others stay with the page
  const click = (id, init = {}) =>
    window.document.getElementById(id).dispatchEvent(new window.MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init }));
  const mark = posted.length;
  assert.equal(click("out"), false);
  assert.equal(click("file"), true);
  assert.equal(click("in"), true);
  assert.equal(click("in", { ctrlKey: true }), false);
  assert.equal(click("out", { altKey: true }), true);
  await new Promise((r) => setTimeout(r, 5));
  same(posted.slice(mark).map((m) => [m.cmd, m.args.url]), [
    ["plugin:opener|open_url", "https://h/p"],
    ["plugin:opener|open_url", "https://h/q"],
  ]);

  // the plugins' namespaces
  answers.set("plugin:dialog|message", { ok: true, value: "Yes" });
  assert.equal(await api.dialog.ask("Sure?"), true);
  assert.equal(posted.at(-1).args.buttons, "YesNo");
  await api.updater.check();
  assert.equal(posted.at(-1).cmd, "plugin:updater|check");
  await api.opener.revealItemInDir("/tmp/x");
  same(posted.at(-1).args, { paths: ["/tmp/x"] });
}

// without the shell the call fails instead of hanging
{
  const dom = new JSDOM("<!doctype html>", { runScripts: "outside-only" });
  dom.window.eval(source("core.js"));
  await assert.rejects(dom.window.__KAVRI__.invoke("x"), (e) => e === "the desktop shell is not available");
}
console.log("page scripts: ok");
