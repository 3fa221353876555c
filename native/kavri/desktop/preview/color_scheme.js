// The colour scheme the desktop forces on a preview tab, as the page's own media queries see it: added before the
// page's scripts in each top-level document, it defines window.__kavriColorScheme(scheme), which the desktop calls
// with "light", "dark" or "system" (the engine's own preference, whatever the window's appearance is).
//
// This engine offers no per-page colour-scheme preference, only one for every page of the program. So where the
// forced scheme differs from the engine's, the page's queries of it are turned round: "(prefers-color-scheme: dark)"
// becomes "(prefers-color-scheme: light)" and the other way about, in matchMedia and in the media lists of the
// page's style sheets (@media and @import rules, <style media> and <link media>), which the engine then evaluates
// as usual. Style sheets of another origin cannot be read and keep their own queries. The root's CSS color-scheme
// follows the forced scheme too, for the engine's default colours.
// @ts-check
(function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__kavriColorScheme")) return;

  var nativeMatchMedia = window.matchMedia.bind(window);
  var QUERY = /(prefers-color-scheme\s*:\s*)(dark|light)\b/gi;
  var engine = nativeMatchMedia("(prefers-color-scheme: dark)");
  /** @type {"light" | "dark" | null} */
  var forced = null;

  function turned() {
    return forced !== null && (forced === "dark") !== engine.matches;
  }
  /** @param {string} text */
  function mentions(text) {
    return /prefers-color-scheme/i.test(text);
  }
  /** @param {string} text */
  function turn(text) {
    return text.replace(QUERY, function (_, head, value) {
      return head + (value.toLowerCase() === "dark" ? "light" : "dark");
    });
  }

  // --- style sheets ---
  // Each media list that names the scheme: its own text, and the text last given to it.
  /** @type {WeakMap<MediaList, string>} */
  var original = new WeakMap();
  /** @type {WeakMap<MediaList, string>} */
  var given = new WeakMap();

  /** @param {MediaList | null | undefined} list */
  function setList(list) {
    if (!list) return;
    var own = original.get(list);
    if (own === undefined) {
      var text = list.mediaText;
      if (!turned() || !mentions(text)) return;
      own = text;
      original.set(list, own);
    }
    var wanted = turned() ? turn(own) : own;
    if (given.get(list) === wanted) return;
    given.set(list, wanted);
    list.mediaText = wanted;
  }
  /** @param {CSSRuleList} rules */
  function setRules(rules) {
    for (var i = 0; i < rules.length; i++) {
      var rule = /** @type {any} */ (rules[i]);
      if (rule.media) setList(rule.media);
      if (rule.styleSheet) setSheet(rule.styleSheet);
      if (rule.cssRules) setRules(rule.cssRules);
    }
  }
  /** @param {CSSStyleSheet} sheet */
  function setSheet(sheet) {
    setList(sheet.media);
    var rules = null;
    try {
      rules = sheet.cssRules;
    } catch (e) {
      return; // another origin's
    }
    if (rules) setRules(rules);
  }
  function setAll() {
    var sheets = document.styleSheets;
    for (var i = 0; i < sheets.length; i++) setSheet(/** @type {CSSStyleSheet} */ (sheets[i]));
    var adopted = /** @type {any} */ (document).adoptedStyleSheets;
    if (adopted) for (var j = 0; j < adopted.length; j++) setSheet(adopted[j]);
  }

  // Rules and text a script gives a sheet get the same treatment.
  var sheetProto = window.CSSStyleSheet && window.CSSStyleSheet.prototype;
  if (sheetProto && sheetProto.insertRule) {
    var insertRule = sheetProto.insertRule;
    sheetProto.insertRule = function () {
      var index = insertRule.apply(this, /** @type {any} */ (arguments));
      if (watching) {
        var rule = /** @type {any} */ (this.cssRules[index]);
        if (rule && rule.media) setList(rule.media);
        if (rule && rule.cssRules) setRules(rule.cssRules);
      }
      return index;
    };
  }
  if (sheetProto && sheetProto.replaceSync) {
    var replaceSync = sheetProto.replaceSync;
    sheetProto.replaceSync = function () {
      var done = replaceSync.apply(this, /** @type {any} */ (arguments));
      if (watching) setSheet(this);
      return done;
    };
  }

  // While anything is turned round: new style elements and links, linked sheets that finish loading, edited style
  // text and media attributes.
  /** @param {any} node */
  function holdsStyle(node) {
    return node.nodeName === "STYLE" || node.nodeName === "LINK" || (node.querySelector && node.querySelector("style, link"));
  }
  var watcher = new MutationObserver(function (records) {
    for (var i = 0; i < records.length; i++) {
      var record = records[i];
      var node = /** @type {any} */ (record.target);
      var styled =
        record.type === "attributes" ||
        (record.type === "characterData" && node.parentNode && node.parentNode.nodeName === "STYLE") ||
        (record.type === "childList" && (node.nodeName === "STYLE" || Array.prototype.some.call(record.addedNodes, holdsStyle)));
      if (styled) return setAll();
    }
  });
  var watching = false;
  function watch(on) {
    if (on === watching) return;
    watching = on;
    if (on) {
      watcher.observe(document, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ["media"] });
      document.addEventListener("load", setAll, true);
    } else {
      watcher.disconnect();
      document.removeEventListener("load", setAll, true);
    }
  }

  // --- matchMedia ---
  // Queries that name the scheme get a list that answers for the forced scheme and reports its changes, the
  // forced scheme's included; the others are the engine's own.
  /** @type {Set<() => void>} */
  var followers = new Set();
  /** @param {string} query */
  function emulatedList(query) {
    var plain = nativeMatchMedia(query);
    var swapped = nativeMatchMedia(turn(query));
    var target = new EventTarget();
    var list = /** @type {any} */ (Object.create(window.MediaQueryList ? window.MediaQueryList.prototype : Object.prototype));
    /** @type {any} */
    var handler = null;
    var last = false;
    function matches() {
      return (turned() ? swapped : plain).matches;
    }
    function follow() {
      var now = matches();
      if (now === last) return;
      last = now;
      var event = typeof MediaQueryListEvent === "function" ? new MediaQueryListEvent("change", { media: query, matches: now }) : new Event("change");
      target.dispatchEvent(event);
      if (typeof handler === "function") handler.call(list, event);
    }
    function start() {
      if (followers.has(follow)) return;
      last = matches();
      followers.add(follow);
      plain.addEventListener("change", follow);
      swapped.addEventListener("change", follow);
    }
    Object.defineProperties(list, {
      media: { get: function () { return query; } },
      matches: { get: matches },
      onchange: {
        get: function () { return handler; },
        set: function (value) {
          handler = value;
          start();
        },
      },
      addEventListener: {
        value: function (/** @type {string} */ type, /** @type {any} */ listener, /** @type {any} */ options) {
          target.addEventListener(type, listener, options);
          if (type === "change") start();
        },
      },
      removeEventListener: {
        value: function (/** @type {string} */ type, /** @type {any} */ listener, /** @type {any} */ options) {
          target.removeEventListener(type, listener, options);
        },
      },
      dispatchEvent: { value: function (/** @type {Event} */ event) { return target.dispatchEvent(event); } },
      addListener: { value: function (/** @type {any} */ listener) { list.addEventListener("change", listener); } },
      removeListener: { value: function (/** @type {any} */ listener) { list.removeEventListener("change", listener); } },
    });
    return list;
  }
  window.matchMedia = function matchMedia(query) {
    var text = String(query);
    return mentions(text) ? emulatedList(text) : nativeMatchMedia(text);
  };

  // --- the forced scheme ---
  var rootSet = false;
  function setRoot() {
    var root = document.documentElement;
    if (!root || (!forced && !rootSet)) return;
    root.style.colorScheme = forced || "";
    rootSet = !!forced;
  }
  function apply() {
    setRoot();
    // Lists turned round earlier are set back, also when nothing is turned any more; new ones are looked for
    // only while something is.
    if (turned() || watching) setAll();
    watch(turned());
    followers.forEach(function (follow) {
      follow();
    });
  }
  // The engine's own preference changes with the window's appearance: what is turned round changes with it.
  engine.addEventListener("change", apply);
  document.addEventListener("DOMContentLoaded", apply);

  Object.defineProperty(window, "__kavriColorScheme", {
    value: Object.freeze(function (/** @type {string} */ scheme) {
      forced = scheme === "dark" || scheme === "light" ? scheme : null;
      apply();
    }),
  });
})();
