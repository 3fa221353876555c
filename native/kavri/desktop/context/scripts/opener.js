// The opener plugin's page interface: window.__KAVRI__.opener, and links that leave the page (target
// "_blank", or Ctrl/Shift held) with an http, https, mailto or tel address open in the system's handler.
(function () {
  "use strict";
  var api = window.__KAVRI__;
  if (!api || api.opener) return;
  function openUrl(url, openWith) {
    return api.invoke("plugin:opener|open_url", { url: String(url), with: openWith === undefined ? null : openWith });
  }
  api.opener = Object.freeze({
    openUrl: openUrl,
    revealItemInDir: function (paths) {
      return api.invoke("plugin:opener|reveal_item_in_dir", { paths: Array.isArray(paths) ? paths : [paths] });
    },
  });
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = e.composedPath();
    var a = null;
    for (var i = 0; i < path.length; i++) {
      if (path[i].nodeName && path[i].nodeName.toUpperCase() === "A") {
        a = path[i];
        break;
      }
    }
    if (!a || !a.href) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    var scheme;
    try {
      scheme = new URL(a.href).protocol;
    } catch (err) {
      return;
    }
    if (scheme !== "http:" && scheme !== "https:" && scheme !== "mailto:" && scheme !== "tel:") return;
    e.preventDefault();
    openUrl(a.href).catch(function () {});
  });
})();
