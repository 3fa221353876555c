// The dialog plugin's page interface: window.__KAVRI__.dialog.
(function () {
  "use strict";
  var api = window.__KAVRI__;
  if (!api || api.dialog) return;
  function message(text, options) {
    var o = typeof options === "string" ? { title: options } : options || {};
    return api.invoke("plugin:dialog|message", {
      message: String(text),
      title: o.title === undefined ? null : o.title,
      kind: o.kind === undefined ? null : o.kind,
      buttons: o.buttons === undefined ? (o.okLabel ? { Ok: o.okLabel } : null) : o.buttons,
    });
  }
  function twoButtons(text, options, fallback) {
    var o = typeof options === "string" ? { title: options } : options || {};
    var buttons =
      o.okLabel || o.cancelLabel
        ? { OkCancelCustom: [o.okLabel || "OK", o.cancelLabel || "Cancel"] }
        : fallback;
    return message(text, { title: o.title, kind: o.kind, buttons: buttons }).then(function (answer) {
      return answer === "Ok" || answer === "Yes" || answer === (o.okLabel || "OK") || answer === true;
    });
  }
  api.dialog = Object.freeze({
    message: message,
    ask: function (text, options) {
      return twoButtons(text, options, "YesNo");
    },
    confirm: function (text, options) {
      return twoButtons(text, options, "OkCancel");
    },
    open: function (options) {
      return api.invoke("plugin:dialog|open", { options: options || {} });
    },
    save: function (options) {
      return api.invoke("plugin:dialog|save", { options: options || {} });
    },
  });
})();
