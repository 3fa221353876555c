// The automation object of every preview page, added before the page's own scripts in each top-level
// document: window.__kavriPreview.run(token, operation, input) runs one agent operation (locators, synthetic
// mouse and keyboard input, status, snapshot, evaluation, waiting) and answers through the desktop command
// preview_result {token, ok, value}, posted to the view's own message handler.
//
// The reply function is taken at document start and the object is frozen and defined non-writable and
// non-configurable, so the page's scripts can neither swap it nor intercept the replies.
// @ts-check
(function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__kavriPreview")) return;

  var handlers = /** @type {any} */ (window).webkit && /** @type {any} */ (window).webkit.messageHandlers;
  var channel = handlers && handlers.kavriPreview;
  var post = channel && channel.postMessage ? channel.postMessage.bind(channel) : null;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var nativeEval = window.eval;

  /** @param {string} token @param {boolean} ok @param {unknown} value */
  function reply(token, ok, value) {
    if (!post) return;
    try {
      var sent = post(stringify({ id: 0, cmd: "preview_result", args: { token: token, ok: ok, value: value === undefined ? null : value } }));
      if (sent && typeof sent.catch === "function") sent.catch(function () {});
    } catch (e) {
      // The desktop's time-out reports the call.
    }
  }

  /** @param {string} tag @param {string} message @param {unknown} [detail] */
  function failure(tag, message, detail) {
    var error = /** @type {any} */ (new Error(message));
    error.__kavriTag = tag;
    if (detail !== undefined) error.__kavriDetail = detail;
    return error;
  }

  /** @param {any} error */
  function errorValue(error) {
    var value = /** @type {any} */ ({
      _tag: error && error.__kavriTag ? error.__kavriTag : "PreviewAutomationExecutionError",
      message: error && typeof error.message === "string" ? error.message : String(error),
    });
    if (error && error.__kavriDetail !== undefined) value.detail = error.__kavriDetail;
    return value;
  }

  /** @param {string} text */
  function collapse(text) {
    return String(text || "").replace(/\s+/g, " ").trim();
  }

  /** @param {Node} node */
  function textOf(node) {
    var element = /** @type {any} */ (node);
    var rendered = typeof element.innerText === "string" ? element.innerText : "";
    return collapse(rendered || node.textContent || "");
  }

  /** @param {Element} element */
  function ownText(element) {
    var parts = [];
    for (var child = element.firstChild; child; child = child.nextSibling)
      if (child.nodeType === 3) parts.push(child.textContent || "");
    return collapse(parts.join(" "));
  }

  /** @param {Element} element */
  function visible(element) {
    var style = window.getComputedStyle(element);
    if (style.visibility === "hidden" || style.display === "none") return false;
    var box = element.getBoundingClientRect();
    return box.width > 0 && box.height > 0;
  }

  var simpleRoles = /** @type {Record<string, string>} */ ({
    button: "button", summary: "button", h1: "heading", h2: "heading", h3: "heading", h4: "heading", h5: "heading",
    h6: "heading", img: "img", textarea: "textbox", option: "option", nav: "navigation", main: "main",
    header: "banner", footer: "contentinfo", aside: "complementary", dialog: "dialog", ul: "list", ol: "list",
    menu: "list", li: "listitem", table: "table", tr: "row", td: "cell", th: "columnheader", form: "form",
    section: "region", article: "article", details: "group", progress: "progressbar",
  });
  var inputRoles = /** @type {Record<string, string>} */ ({
    button: "button", submit: "button", reset: "button", image: "button", checkbox: "checkbox", radio: "radio",
    range: "slider", number: "spinbutton", search: "searchbox",
  });

  /** @param {Element} element @returns {string | null} */
  function roleOf(element) {
    var explicit = (element.getAttribute("role") || "").trim().split(/\s+/)[0];
    if (explicit) return explicit;
    var tag = element.tagName.toLowerCase();
    if (tag === "a" || tag === "area") return element.hasAttribute("href") ? "link" : null;
    if (tag === "input") {
      var type = (element.getAttribute("type") || "text").toLowerCase();
      if (type === "hidden") return null;
      if (inputRoles[type]) return inputRoles[type];
      return element.hasAttribute("list") ? "combobox" : "textbox";
    }
    if (tag === "select") {
      var select = /** @type {HTMLSelectElement} */ (element);
      return select.multiple || select.size > 1 ? "listbox" : "combobox";
    }
    return simpleRoles[tag] || null;
  }

  /** @param {Element} element */
  function accessibleName(element) {
    var label = element.getAttribute("aria-label");
    if (label && label.trim()) return label.trim();
    var ids = (element.getAttribute("aria-labelledby") || "").split(/\s+/).filter(Boolean);
    var named = [];
    for (var i = 0; i < ids.length; i++) {
      var by = document.getElementById(ids[i]);
      var text = by ? textOf(by) : "";
      if (text) named.push(text);
    }
    if (named.length) return named.join(" ");
    var labels = /** @type {any} */ (element).labels;
    if (labels && labels.length && textOf(labels[0])) return textOf(labels[0]);
    var tag = element.tagName.toLowerCase();
    if (tag === "img" && (element.getAttribute("alt") || "").trim()) return (element.getAttribute("alt") || "").trim();
    if (tag === "input") {
      var type = (element.getAttribute("type") || "").toLowerCase();
      var value = String(/** @type {HTMLInputElement} */ (element).value || "").trim();
      if ((type === "button" || type === "submit" || type === "reset") && value) return value;
    }
    var own = textOf(element);
    if (own) return own;
    var attributes = ["title", "placeholder", "name"];
    for (var j = 0; j < attributes.length; j++) {
      var attribute = (element.getAttribute(attributes[j]) || "").trim();
      if (attribute) return attribute;
    }
    return "";
  }

  /** @param {Node} root @returns {Element[]} */
  function descendants(root) {
    return Array.prototype.slice.call(/** @type {any} */ (root).querySelectorAll("*"));
  }

  /** @param {string} text */
  function unquote(text) {
    return text.replace(/^["']/, "").replace(/["']$/, "").toLowerCase();
  }

  /** @param {string} body @param {Node} root */
  function byRole(body, root) {
    var match = /^([A-Za-z0-9_-]+)((?:\s*\[\s*[A-Za-z0-9_-]+\s*=\s*(?:"[^"]*"|'[^']*'|[^\]\s]*)\s*\])*)\s*$/.exec(body);
    if (!match) throw failure("PreviewAutomationInvalidSelectorError", "Malformed role locator: " + body);
    var attributes = /** @type {Record<string, string>} */ ({});
    var pattern = /\[\s*([A-Za-z0-9_-]+)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\]\s]*))\s*\]/g;
    for (var found = pattern.exec(match[2]); found; found = pattern.exec(match[2]))
      attributes[found[1]] = found[2] !== undefined ? found[2] : found[3] !== undefined ? found[3] : found[4];
    var role = match[1];
    var name = attributes.name;
    var exact = attributes.exact === "true";
    return descendants(root).filter(function (element) {
      if (roleOf(element) !== role) return false;
      if (name === undefined) return true;
      var accessible = accessibleName(element);
      return exact ? accessible === name : accessible.toLowerCase().indexOf(name.toLowerCase()) >= 0;
    });
  }

  /** @param {string} body @param {Node} root */
  function byText(body, root) {
    var wanted = body.trim();
    var quoted = /^"[\s\S]*"$|^'[\s\S]*'$/.test(wanted) && wanted.length >= 2;
    if (quoted) wanted = wanted.slice(1, -1);
    var lower = wanted.toLowerCase();
    return descendants(root).filter(function (element) {
      if (!visible(element)) return false;
      var own = ownText(element);
      return quoted ? own === wanted : own.toLowerCase().indexOf(lower) >= 0;
    });
  }

  /** @param {string} part @param {Node} root @param {{ kind: string, length: number }} spec @returns {Element[]} */
  function applyPart(part, root, spec) {
    if (part.indexOf("role=") === 0) return byRole(part.slice(5), root);
    if (part.indexOf("text=") === 0) return byText(part.slice(5), root);
    if (part.indexOf("xpath=") === 0) {
      var owner = /** @type {Document} */ (root.ownerDocument || root);
      var result = owner.evaluate(part.slice(6), root, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
      var nodes = [];
      for (var i = 0; i < result.snapshotLength; i++) nodes.push(/** @type {Element} */ (result.snapshotItem(i)));
      return nodes;
    }
    if (part.indexOf("id=") === 0) {
      var byId = /** @type {Document} */ (root.ownerDocument || root).getElementById(part.slice(3));
      return byId ? [byId] : [];
    }
    if (part.indexOf("placeholder=") === 0) {
      var placeholder = unquote(part.slice(12));
      return descendants(root).filter(function (element) {
        var value = element.getAttribute("placeholder");
        return value !== null && value.toLowerCase().indexOf(placeholder) >= 0;
      });
    }
    if (part.indexOf("label=") === 0) {
      var label = unquote(part.slice(6));
      return descendants(root).filter(function (element) {
        var tag = element.tagName.toLowerCase();
        var field = tag === "input" || tag === "textarea" || tag === "select" || element.hasAttribute("contenteditable");
        return field && accessibleName(element).toLowerCase().indexOf(label) >= 0;
      });
    }
    var css = part.indexOf("css=") === 0 ? part.slice(4) : part;
    try {
      return Array.prototype.slice.call(/** @type {any} */ (root).querySelectorAll(css));
    } catch (e) {
      throw failure("PreviewAutomationInvalidSelectorError", "Invalid selector: " + css, {
        selectorKind: spec.kind,
        selectorLength: spec.length,
      });
    }
  }

  /** @param {any} input */
  function specification(input) {
    if (typeof input.locator === "string") return { text: input.locator.trim(), raw: input.locator, kind: "locator" };
    if (typeof input.selector === "string") return { text: input.selector.trim(), raw: input.selector, kind: "selector" };
    return null;
  }

  /**
   * The documents of the page's same-origin frames (a few levels deep), each with where its viewport lies in the
   * page's and the locator of its frame element ("#pay >> "). Other origins' frames stay closed to the page.
   * @returns {Array<{ document: Document, x: number, y: number, path: string }>}
   */
  function frames() {
    /** @type {Array<{ document: Document, x: number, y: number, path: string }>} */
    var found = [];
    /** @param {Document} within @param {number} x @param {number} y @param {string} path @param {number} depth */
    var visit = function (within, x, y, path, depth) {
      var list = within.querySelectorAll("iframe,frame");
      for (var i = 0; i < list.length; i++) {
        var frame = /** @type {HTMLIFrameElement} */ (list[i]);
        var inner = null;
        try {
          inner = frame.contentDocument;
        } catch (e) {
          inner = null;
        }
        if (!inner || !inner.documentElement) continue;
        var box = frame.getBoundingClientRect();
        var entry = { document: inner, x: x + box.left + frame.clientLeft, y: y + box.top + frame.clientTop, path: path + selectorOf(frame) + " >> " };
        found.push(entry);
        if (depth < 3) visit(inner, entry.x, entry.y, entry.path, depth + 1);
      }
    };
    visit(document, 0, 0, "", 1);
    return found;
  }

  /** Where the viewport of the element's document lies in the page's, and its frames' locator. @param {Element} element */
  function frameOf(element) {
    if (element.ownerDocument === document) return { document: document, x: 0, y: 0, path: "" };
    var all = frames();
    for (var i = 0; i < all.length; i++) if (all[i].document === element.ownerDocument) return all[i];
    return { document: element.ownerDocument, x: 0, y: 0, path: "" };
  }

  /** The element with the focus, inside a same-origin frame too. */
  function focused() {
    var at = /** @type {Element | null} */ (document.activeElement);
    for (var depth = 0; at && depth < 4; depth++) {
      var inner = null;
      try {
        inner = /** @type {any} */ (at).contentDocument;
      } catch (e) {
        inner = null;
      }
      if (!inner || !inner.activeElement) break;
      at = inner.activeElement;
    }
    return at;
  }

  /** The text the page shows, its same-origin frames' after its own. */
  function pageText() {
    var texts = [document.body ? String(document.body.innerText || "") : ""];
    var all = frames();
    for (var i = 0; i < all.length; i++) if (all[i].document.body) texts.push(String(all[i].document.body.innerText || ""));
    return texts.filter(Boolean).join("\n");
  }

  /** @param {any} input @returns {Element[]} */
  function resolveAll(input) {
    var found = resolveFrom(document, input);
    if (found.length) return found;
    // A locator that names no frame finds what a same-origin frame shows when the page itself has no match.
    var all = frames();
    for (var i = 0; i < all.length && !found.length; i++) found = resolveFrom(all[i].document, input);
    return found;
  }

  /** @param {Document} start @param {any} input @returns {Element[]} */
  function resolveFrom(start, input) {
    var spec = specification(input);
    if (!spec || !spec.text) return [];
    var parts = spec.text.split(/\s*>>\s*/);
    /** @type {Node[]} */
    var candidates = [start];
    for (var i = 0; i < parts.length; i++) {
      // A part after a frame element looks inside the frame's document.
      if (i > 0)
        candidates = candidates.map(function (node) {
          var inner = null;
          try {
            inner = /** @type {any} */ (node).contentDocument;
          } catch (e) {
            inner = null;
          }
          return inner && inner.documentElement ? inner : node;
        });
      var part = parts[i].trim();
      var nth = /^nth=(-?\d+)$/.exec(part);
      if (nth) {
        var n = parseInt(nth[1], 10);
        var picked = candidates[n < 0 ? candidates.length + n : n];
        candidates = picked ? [picked] : [];
        continue;
      }
      /** @type {Node[]} */
      var joined = [];
      for (var c = 0; c < candidates.length; c++) {
        var found = applyPart(part, candidates[c], { kind: spec.kind, length: spec.text.length });
        for (var f = 0; f < found.length; f++) if (joined.indexOf(found[f]) < 0) joined.push(found[f]);
      }
      candidates = joined;
    }
    return /** @type {Element[]} */ (candidates.filter(function (node) { return node.nodeType === 1; }));
  }

  /** @param {any} input @returns {Element} */
  function resolveOne(input) {
    var all = resolveAll(input);
    for (var i = 0; i < all.length; i++) if (visible(all[i])) return all[i];
    if (all.length) return all[0];
    var spec = specification(input);
    throw failure("PreviewAutomationTabNotFoundError", "No element matches " + stringify(spec ? spec.raw : ""), {
      selectorKind: spec ? spec.kind : "selector",
    });
  }

  /** @param {Element} target @param {string} type @param {number} x @param {number} y */
  function mouse(target, type, x, y) {
    var init = { bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, button: 0, buttons: type === "mousedown" ? 1 : 0 };
    target.dispatchEvent(new MouseEvent(type, init));
  }

  /** @param {Element} target @param {string} type @param {number} x @param {number} y */
  function pointer(target, type, x, y) {
    if (typeof PointerEvent !== "function") return;
    target.dispatchEvent(new PointerEvent(type, {
      bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, button: 0,
      buttons: type === "pointerdown" ? 1 : 0, pointerId: 1, pointerType: "mouse", isPrimary: true,
    }));
  }

  // The agent's pointer, drawn inside the page because the page is a native view above the interface's own
  // drawing: bright for a moment after a click, then faint; a new document starts without it. It lives in a
  // closed shadow root on the root element, so the page's styles, text and locators never see its parts.
  var cursorHost = /** @type {HTMLElement | null} */ (null);
  var cursorRing = /** @type {HTMLElement | null} */ (null);
  var cursorTimer = /** @type {any} */ (0);
  var CURSOR_SVG = '<svg width="20" height="20" viewBox="0 0 24 24" fill="#18181b" stroke="#ffffff" stroke-width="2" ' +
    'stroke-linejoin="round"><path d="M4.037 4.688a.495.495 0 0 1 .651-.651l16 6.5a.5.5 0 0 1-.063.947l-6.124 1.58a2 2 0 0 0-1.438 ' +
    '1.435l-1.579 6.126a.5.5 0 0 1-.947.063z"/></svg>';

  function cursorElements() {
    if (cursorHost && cursorHost.isConnected) return cursorHost;
    var host = document.createElement("kavri-agent-cursor");
    host.setAttribute("aria-hidden", "true");
    host.setAttribute("data-kavri-agent-cursor", "");
    host.style.cssText = "all:initial;position:fixed;left:0;top:0;z-index:2147483647;pointer-events:none;opacity:1;";
    var shadow = host.attachShadow({ mode: "closed" });
    shadow.innerHTML = '<style>@keyframes ping{75%,100%{transform:scale(2);opacity:0}}' +
      '.ring{position:absolute;left:-8px;top:-8px;width:12px;height:12px;border:2px solid #18181b;border-radius:50%;' +
      'box-shadow:0 0 0 1px #fff;animation:ping 1s cubic-bezier(0,0,.2,1) infinite}' +
      '.icon{position:absolute;left:-3px;top:-3px;filter:drop-shadow(0 1px 1px rgba(0,0,0,.35))}' +
      '@media (prefers-reduced-motion: reduce){.ring{animation:none}}</style>' +
      '<span class="ring"></span><span class="icon">' + CURSOR_SVG + '</span>';
    cursorRing = /** @type {HTMLElement} */ (shadow.querySelector(".ring"));
    (document.documentElement || document).appendChild(host);
    cursorHost = host;
    return host;
  }

  /** @param {number} x @param {number} y */
  function showAgentCursor(x, y) {
    try {
      // The first point is drawn in place; later ones glide from the last.
      var fresh = !(cursorHost && cursorHost.isConnected);
      var host = cursorElements();
      var still = window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
      host.style.transition = still || fresh ? "none" : "transform 150ms ease-out, opacity 150ms ease-out";
      host.style.transform = "translate(" + x + "px, " + y + "px)";
      host.style.opacity = "1";
      if (cursorRing) cursorRing.style.display = "block";
      clearTimeout(cursorTimer);
      cursorTimer = setTimeout(function () {
        host.style.opacity = "0.35";
        if (cursorRing) cursorRing.style.display = "none";
      }, 700);
    } catch (e) {
      // A page that refuses new elements still got its click.
    }
  }

  /** @param {Element | null} element */
  function editable(element) {
    if (!element) return false;
    var tag = element.tagName.toLowerCase();
    return tag === "input" || tag === "textarea" || /** @type {HTMLElement} */ (element).isContentEditable === true;
  }

  /** @param {Element} element @param {string} value */
  function setValue(element, value) {
    var tag = element.tagName.toLowerCase();
    if (tag === "input" || tag === "textarea") {
      var prototype = tag === "input" ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
      var setter = Object.getOwnPropertyDescriptor(prototype, "value");
      if (setter && setter.set) setter.set.call(element, value);
      else /** @type {HTMLInputElement} */ (element).value = value;
      element.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: value }));
      element.dispatchEvent(new Event("change", { bubbles: true }));
      return;
    }
    element.textContent = value;
    element.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: value }));
  }

  /** @param {Element} element */
  function currentValue(element) {
    var tag = element.tagName.toLowerCase();
    if (tag === "input" || tag === "textarea") return String(/** @type {HTMLInputElement} */ (element).value || "");
    return element.textContent || "";
  }

  /** @param {Element} element */
  function focusQuietly(element) {
    if (element instanceof HTMLElement) element.focus({ preventScroll: true });
  }

  var keyCodes = /** @type {Record<string, number>} */ ({
    Enter: 13, Escape: 27, Tab: 9, Backspace: 8, Delete: 46, ArrowUp: 38, ArrowDown: 40, ArrowLeft: 37,
    ArrowRight: 39, Space: 32, " ": 32, Home: 36, End: 35, PageUp: 33, PageDown: 34,
  });

  function pageStatus() {
    return { url: location.href, title: document.title, loading: document.readyState !== "complete" };
  }

  /** @param {Element} element */
  function selectorOf(element) {
    if (element.id) return "#" + CSS.escape(element.id);
    var tag = element.tagName.toLowerCase();
    var attributes = ["data-testid", "name"];
    for (var i = 0; i < attributes.length; i++) {
      var value = element.getAttribute(attributes[i]);
      if (value) return tag + "[" + attributes[i] + "=" + stringify(value) + "]";
    }
    var steps = [];
    for (var at = /** @type {Element | null} */ (element); at && steps.length < 8; at = at.parentElement) {
      var current = at;
      var step = current.tagName.toLowerCase();
      var parent = current.parentElement;
      if (parent) {
        var same = Array.prototype.filter.call(parent.children, function (/** @type {Element} */ child) {
          return child.tagName === current.tagName;
        });
        if (same.length > 1) step += ":nth-of-type(" + (same.indexOf(current) + 1) + ")";
      }
      steps.unshift(step);
    }
    return steps.join(" > ");
  }

  /** @param {number} ms */
  function sleep(ms) {
    return new Promise(function (done) { setTimeout(done, ms); });
  }

  var operations = /** @type {Record<string, (input: any) => any>} */ ({
    status: function () {
      return pageStatus();
    },
    snapshot: function () {
      var status = /** @type {any} */ (pageStatus());
      var body = document.body;
      status.visibleText = body ? pageText().slice(0, 20000) : "";
      var roots = [{ document: document, x: 0, y: 0, path: "" }].concat(frames());
      // Only the first 200 visible ones are kept: a large page is not measured past them.
      var shown = [];
      for (var r = 0; r < roots.length && shown.length < 200; r++) {
        var candidates = roots[r].document.querySelectorAll("a[href],button,input,textarea,select,[role],[tabindex]");
        for (var i = 0; i < candidates.length && shown.length < 200; i++)
          if (visible(candidates[i])) shown.push({ element: candidates[i], root: roots[r] });
      }
      status.interactiveElements = shown.map(function (/** @type {any} */ item) {
        var element = /** @type {Element} */ (item.element);
        var box = element.getBoundingClientRect();
        var label = element.getAttribute("aria-label");
        var text = /** @type {HTMLElement} */ (element).innerText;
        return {
          tag: element.tagName.toLowerCase(),
          role: element.getAttribute("role"),
          name: label || text || element.getAttribute("name") || "",
          selector: item.root.path + selectorOf(element),
          x: box.x + item.root.x, y: box.y + item.root.y, width: box.width, height: box.height,
        };
      });
      return status;
    },
    click: function (input) {
      var x, y, target;
      var offsetX = 0, offsetY = 0;
      if (typeof input.x === "number" && typeof input.y === "number") {
        x = input.x;
        y = input.y;
        // A point off the page's viewport hits nothing the user could click: say so rather than click the body.
        if (!(x >= 0 && y >= 0 && x < innerWidth && y < innerHeight))
          throw failure("PreviewAutomationExecutionError", "The point (" + x + ", " + y + ") is outside the page's viewport of " +
            innerWidth + " x " + innerHeight + " CSS pixels.");
        target = document.elementFromPoint(x, y) || document.body;
        // A point over a same-origin frame is a point of the frame's own page.
        for (var depth = 0; depth < 4; depth++) {
          var inner = null;
          try {
            inner = /** @type {any} */ (target).contentDocument;
          } catch (e) {
            inner = null;
          }
          if (!inner || !inner.documentElement) break;
          var frameBox = target.getBoundingClientRect();
          x -= frameBox.left + target.clientLeft;
          y -= frameBox.top + target.clientTop;
          offsetX += frameBox.left + target.clientLeft;
          offsetY += frameBox.top + target.clientTop;
          target = inner.elementFromPoint(x, y) || inner.body || inner.documentElement;
        }
      } else {
        var element = resolveOne(input);
        element.scrollIntoView({ block: "center", inline: "center" });
        var box = element.getBoundingClientRect();
        // The element's box is in its own document's viewport: a frame's lies inside the page's.
        var within = frameOf(element);
        offsetX = within.x;
        offsetY = within.y;
        x = box.x + box.width / 2;
        y = box.y + box.height / 2;
        target = within.document.elementFromPoint(x, y) || element;
      }
      pointer(target, "pointermove", x, y);
      mouse(target, "mousemove", x, y);
      pointer(target, "pointerdown", x, y);
      mouse(target, "mousedown", x, y);
      focusQuietly(target);
      pointer(target, "pointerup", x, y);
      mouse(target, "mouseup", x, y);
      if (typeof (/** @type {any} */ (target)).click === "function") /** @type {HTMLElement} */ (target).click();
      else target.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, detail: 1 }));
      showAgentCursor(x + offsetX, y + offsetY);
      return { x: x + offsetX, y: y + offsetY };
    },
    type: function (input) {
      var spec = specification(input);
      var target = spec ? resolveOne(input) : focused();
      if (!editable(target))
        throw failure("PreviewAutomationTargetNotEditableError", "The target is not an editable element.", {
          selectorKind: spec ? spec.kind : "focused-element",
        });
      var field = /** @type {Element} */ (target);
      focusQuietly(field);
      setValue(field, (input.clear === true ? "" : currentValue(field)) + String(input.text === undefined ? "" : input.text));
      return {};
    },
    press: function (input) {
      var key = String(input.key || "");
      var modifiers = Array.isArray(input.modifiers) ? input.modifiers : [];
      var target = focused() || document.body;
      var init = {
        key: key,
        code: key.length === 1 ? "Key" + key.toUpperCase() : key,
        keyCode: keyCodes[key] !== undefined ? keyCodes[key] : key.length === 1 ? key.toUpperCase().charCodeAt(0) : 0,
        ctrlKey: modifiers.indexOf("Control") >= 0,
        altKey: modifiers.indexOf("Alt") >= 0,
        shiftKey: modifiers.indexOf("Shift") >= 0,
        metaKey: modifiers.indexOf("Meta") >= 0,
        bubbles: true, cancelable: true, composed: true,
      };
      var proceed = target.dispatchEvent(new KeyboardEvent("keydown", init));
      if (proceed) {
        if (key.length === 1 && editable(target) && !init.ctrlKey && !init.metaKey) setValue(target, currentValue(target) + key);
        else if (key === "Backspace" && editable(target)) setValue(target, currentValue(target).slice(0, -1));
        else if (key === "Enter" && target.tagName.toLowerCase() === "input" && /** @type {HTMLInputElement} */ (target).form) {
          var form = /** @type {HTMLFormElement} */ (/** @type {HTMLInputElement} */ (target).form);
          if (typeof form.requestSubmit === "function") form.requestSubmit();
          else form.submit();
        }
      }
      target.dispatchEvent(new KeyboardEvent("keyup", init));
      return {};
    },
    scroll: function (input) {
      var dx = typeof input.deltaX === "number" ? input.deltaX : 0;
      var dy = typeof input.deltaY === "number" ? input.deltaY : 0;
      if (specification(input)) resolveOne(input).scrollBy({ left: dx, top: dy, behavior: "instant" });
      else window.scrollBy({ left: dx, top: dy, behavior: "instant" });
      return {};
    },
    evaluate: function (input) {
      var value = nativeEval.call(window, String(input.expression === undefined ? "" : input.expression));
      var settle = function (/** @type {any} */ result) {
        if (input.returnByValue === false) return result === undefined ? null : String(result);
        if (result === undefined) return null;
        if (typeof result === "function") return String(result);
        try {
          var text = stringify(result);
          return text === undefined ? String(result) : parse(text);
        } catch (e) {
          return String(result);
        }
      };
      if (input.awaitPromise !== false && value && typeof value.then === "function") return Promise.resolve(value).then(settle);
      return settle(value);
    },
    waitFor: function (input) {
      var budget = typeof input.timeoutMs === "number" ? input.timeoutMs : 15000;
      var deadline = Date.now() + Math.min(Math.max(budget, 100), 60000);
      var holds = function () {
        if (specification(input) && resolveAll(input).length === 0) return false;
        if (typeof input.text === "string" && pageText().indexOf(input.text) < 0) return false;
        if (typeof input.urlIncludes === "string" && location.href.indexOf(input.urlIncludes) < 0) return false;
        return true;
      };
      /** @returns {any} */
      var attempt = function () {
        if (holds()) return {};
        if (Date.now() >= deadline) throw failure("PreviewAutomationTimeoutError", "Conditions did not match before the timeout.");
        return sleep(100).then(attempt);
      };
      return attempt();
    },
  });

  /** @param {string} token @param {string} operation @param {any} input */
  function run(token, operation, input) {
    var body = Object.prototype.hasOwnProperty.call(operations, operation) ? operations[operation] : null;
    if (!body) {
      reply(token, false, { _tag: "PreviewAutomationUnsupportedClientError", message: "Unsupported operation " + operation });
      return;
    }
    var given = input === undefined || input === null ? {} : input;
    var operate = body;
    Promise.resolve()
      .then(function () { return operate(given); })
      .then(function (value) { reply(token, true, value); }, function (error) { reply(token, false, errorValue(error)); });
  }

  Object.defineProperty(window, "__kavriPreview", {
    value: Object.freeze({ run: run }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
