// The updater plugin's page interface: window.__KAVRI__.updater.
(function () {
  "use strict";
  var api = window.__KAVRI__;
  if (!api || api.updater) return;
  function call(name) {
    return function (options) {
      return api.invoke("plugin:updater|" + name, options || {});
    };
  }
  api.updater = Object.freeze({
    check: call("check"),
    download: call("download"),
    install: call("install"),
    downloadAndInstall: call("download_and_install"),
  });
})();
