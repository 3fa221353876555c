import "./index.css";
// Loading the theme store paints the stored theme's palette before anything renders.
import "./state/theme/theme.ts";
import { preloadInterfaceFonts } from "./state/theme/fontPreload.ts";
import { ErrorBoundary } from "solid-js";
import { render } from "solid-js/web";
import { AppRoot } from "./routes/AppRoot.tsx";
import { installChunkLoadRecovery } from "./ui/boundary/chunkLoading.ts";
import { ErrorScreen } from "./app/ErrorScreen.tsx";
import { installGlobalErrorReporting, reportRenderError } from "./app/errorReporting.ts";
import { setBoundaryServices } from "./ui/boundary/boundaryServices.ts";
import { onEnvironmentForgotten } from "./platform/connectionRuntime.ts";
import { DesktopWindowControls } from "./platform/DesktopWindowControls.tsx";
import { startComposerDraftStorage } from "./features/composer/drafts/composerDraftLoad.ts";
import { composerDraftStore } from "./features/composer/drafts/composerDraftStore.ts";
import { installDecorativeMotionRest } from "./ui/effects/decorativeMotion.ts";
import { installPageInUse } from "./lib/pageInUse.ts";

installGlobalErrorReporting();
preloadInterfaceFonts();
installChunkLoadRecovery();
installDecorativeMotionRest();
installPageInUse();
// Region failures land in the recent-errors list the crash screen shows.
setBoundaryServices({ reportRenderError: (source, error) => reportRenderError(source, error) });
// Saved drafts are read before anything can type into the store, so a first keystroke never overwrites them.
startComposerDraftStorage(composerDraftStore);
onEnvironmentForgotten((environmentId) => composerDraftStore.clearComposerDraftsEnvironment(environmentId));

const root = document.documentElement;
root.classList.add("electron");
if (/^win(dows)?/i.test(navigator.platform)) root.classList.add("electron-windows");
// The bridge script provides this overlay when the shell draws its own caption buttons.
const overlay = (navigator as Navigator & { windowControlsOverlay?: EventTarget & { visible: boolean } }).windowControlsOverlay;
if (overlay) {
  const sync = () => root.classList.toggle("wco", overlay.visible);
  sync();
  overlay.addEventListener("geometrychange", sync);
}

const mount = document.getElementById("root");
if (mount) {
  mount.replaceChildren();
  render(
    () => (
      <>
        <ErrorBoundary fallback={(error, reset) => <ErrorScreen error={error} reset={reset} />}>
          <AppRoot />
        </ErrorBoundary>
        <DesktopWindowControls />
      </>
    ),
    mount,
  );
}
