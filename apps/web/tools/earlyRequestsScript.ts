// Writes the early requests' head script into the page (see src/platform/earlyRequests.ts), at the end of its head, so
// the desktop's first requests go out while the page is still being parsed (after its charset and theme).
import type { Plugin } from "vite";
// the contracts by path: the config loader hands workspace packages to Node, which runs no TypeScript
import { PRIMARY_LOCAL_ENVIRONMENT_ID } from "../../../packages/contracts/src/desktopBridge.ts";
import { ENVIRONMENT_DESCRIPTOR_PATH, SHELL_SNAPSHOT_PATH, WEBSOCKET_TICKET_PATH } from "../../../packages/contracts/src/environmentHttp.ts";
import { EARLY_REQUESTS_GLOBAL, startEarlyRequests, type EarlyRequestPaths } from "../src/platform/earlyRequests.ts";

export const earlyRequestsSource = (): string => {
  const paths: EarlyRequestPaths = {
    global: EARLY_REQUESTS_GLOBAL,
    primaryId: PRIMARY_LOCAL_ENVIRONMENT_ID,
    descriptorPath: ENVIRONMENT_DESCRIPTOR_PATH,
    ticketPath: WEBSOCKET_TICKET_PATH,
    shellPath: SHELL_SNAPSHOT_PATH,
  };
  return `(${startEarlyRequests.toString()})(${JSON.stringify(paths)});`;
};

export function earlyRequestsScript(): Plugin {
  return {
    name: "kavri-early-requests",
    transformIndexHtml: () => [{ tag: "script", children: earlyRequestsSource(), injectTo: "head" }],
  };
}
