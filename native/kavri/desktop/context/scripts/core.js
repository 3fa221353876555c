// The page's native interface, added to every application page before its own scripts. It defines
// window.__KAVRI__ (invoke, listen, unlisten, emit, emitTo) and window.__KAVRI_IPC__ (the shell's side of
// the channel), and turns presses on drag regions into window moves.
//
// Channel: each call posts the text {"id","cmd","args"} to window.webkit.messageHandlers.kavri. The shell
// answers either through the promise postMessage returns (a handler with replies) or by evaluating
// __KAVRI_IPC__.reply(id, reply); a reply is {"ok":true,"value":…} or {"ok":false,"error":…}. Events arrive
// as __KAVRI_IPC__.event(handlerId, {"event","id","payload"}).
(function () {
  "use strict";
  if (window.__KAVRI__) return;
  var nextId = 1;
  var pending = new Map();
  var callbacks = new Map();

  function settle(id, reply) {
    var entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    if (typeof reply === "string") {
      try {
        reply = JSON.parse(reply);
      } catch (e) {
        entry.reject(String(e));
        return;
      }
    }
    if (reply && reply.ok) entry.resolve(reply.value === undefined ? null : reply.value);
    else entry.reject(reply ? reply.error : "no reply");
  }

  function post(message) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (!handlers || !handlers.kavri) throw new Error("the desktop shell is not available");
    return handlers.kavri.postMessage(message);
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      var answer;
      try {
        answer = post(JSON.stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args }));
      } catch (e) {
        pending.delete(id);
        reject(e instanceof Error ? e.message : String(e));
        return;
      }
      if (answer && typeof answer.then === "function") {
        answer.then(
          function (reply) {
            settle(id, reply);
          },
          function (error) {
            settle(id, { ok: false, error: error instanceof Error ? error.message : String(error) });
          },
        );
      }
    });
  }

  function listen(event, handler) {
    var handlerId = nextId++;
    callbacks.set(handlerId, handler);
    return invoke("plugin:event|listen", { event: event, handler: handlerId }).then(
      function (eventId) {
        return function () {
          callbacks.delete(handlerId);
          return unlisten(event, eventId);
        };
      },
      function (error) {
        callbacks.delete(handlerId);
        throw error;
      },
    );
  }

  function unlisten(event, eventId) {
    return invoke("plugin:event|unlisten", { event: event, eventId: eventId });
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", {
      target: target,
      event: event,
      payload: payload === undefined ? null : payload,
    });
  }

  Object.defineProperty(window, "__KAVRI_IPC__", {
    value: Object.freeze({
      reply: settle,
      event: function (handlerId, message) {
        var handler = callbacks.get(handlerId);
        if (handler) handler(message);
      },
    }),
  });
  Object.defineProperty(window, "__KAVRI__", {
    value: { invoke: invoke, listen: listen, unlisten: unlisten, emit: emit, emitTo: emitTo },
  });

  // Drag regions: an element with the attribute data-kavri-drag-region (not "false") moves the window when
  // pressed with the primary button and maximizes or restores it on a double press, unless the press lies in
  // the box of an element marked "false": a press that goes through such an element (one that takes no
  // pointer events) to the region behind it moves nothing either.
  function dragRegion(target) {
    var el = target instanceof Element ? target : null;
    if (!el) return false;
    var value = el.getAttribute("data-kavri-drag-region");
    return value !== null && value !== "false";
  }
  function keptAt(x, y) {
    var kept = document.querySelectorAll('[data-kavri-drag-region="false"]');
    for (var i = 0; i < kept.length; i++) {
      var box = kept[i].getBoundingClientRect();
      if (box.width > 0 && box.height > 0 && x >= box.left && x < box.right && y >= box.top && y < box.bottom) return true;
    }
    return false;
  }
  document.addEventListener("mousedown", function (e) {
    if (e.button !== 0 || !dragRegion(e.target) || keptAt(e.clientX, e.clientY)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    var command = e.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    invoke(command).catch(function () {});
  });
})();
