// Wherever the user is, an environment that no longer accepts this device's pairing says so, and how to pair again,
// in a toast that stays until the environment connects again or leaves the list: otherwise its threads and Home
// look merely quiet. On a thread of that environment the thread's own notice says it instead.
import { isPairingRefused, PAIR_AGAIN_TEXT, pairingRefusedTitle } from "@kavri/client-runtime";
import { createEffect, onCleanup } from "solid-js";
import { createEnvironments } from "../../../state/environmentAccessors.ts";
import { stackedThreadToast } from "../../../ui/toast/toast.logic.ts";
import { toastManager } from "../../../ui/toast/toast.ts";

const toastId = (environmentId: string) => `pairing-refused:${environmentId}`;

export function PairingRefusedNotices(props: { readonly routeEnvironmentId: () => string | null; readonly onOpenConnections: () => void }) {
  const environments = createEnvironments();
  // environment id -> the label its toast shows; a toast the user closed is not raised again until the
  // environment has connected (or been paired anew) and been refused once more
  let raised = new Map<string, string>();
  createEffect(() => {
    const refused = new Map<string, string>();
    for (const { environmentId, label, connection } of environments().environments) {
      if (isPairingRefused(connection) && environmentId !== props.routeEnvironmentId()) refused.set(environmentId, label);
    }
    for (const [environmentId, label] of refused) {
      if (raised.get(environmentId) === label) continue;
      toastManager.add({
        id: toastId(environmentId),
        ...stackedThreadToast({
          type: "error",
          title: pairingRefusedTitle(label),
          description: PAIR_AGAIN_TEXT,
          timeout: 0,
          actionProps: { children: "Connections", onClick: () => props.onOpenConnections() },
          data: { hideCopyButton: true },
        }),
      });
    }
    for (const environmentId of raised.keys()) if (!refused.has(environmentId)) toastManager.close(toastId(environmentId));
    raised = refused;
  });
  onCleanup(() => {
    for (const environmentId of raised.keys()) toastManager.close(toastId(environmentId));
  });
  return null;
}
