// The server update's shared parts: the action button every place that offers the update shows (the version
// notice, the connections page's rows), and the one-line progress of a running or failed update.
import type { ServerUpdateState } from "@kavri/client-runtime";
import type { ServerSelfUpdateCapability } from "@kavri/contracts";
import { Match, Show, Switch, type Accessor } from "solid-js";
import { Button } from "../../ui/controls/button.tsx";
import { createServerUpdateServices } from "./createServerUpdateHandle.ts";
import {
  bindServerUpdateAction,
  SERVER_UPDATE_DESKTOP_MANAGED_CLASS,
  SERVER_UPDATE_FAILED_DOT_CLASS,
  SERVER_UPDATE_FAILED_MESSAGE_CLASS,
  SERVER_UPDATE_FAILED_ROW_CLASS,
  SERVER_UPDATE_RUNNING_DOT_CLASS,
  SERVER_UPDATE_RUNNING_ROW_CLASS,
  serverUpdateStageLabel,
  type ServerUpdateActionDescriptor,
  type ServerUpdateServices,
} from "./serverUpdate.logic.ts";
import { SERVER_UPDATE_DESKTOP_MANAGED_TEXT } from "./versionSkew.logic.ts";

export interface ServerUpdateActionProps {
  readonly environmentId: string | null;
  readonly serverLabel: string;
  readonly selfUpdate: ServerSelfUpdateCapability | null;
  readonly targetVersion: string | null;
  readonly label?: string | undefined;
}

/**
 * The offered action of a server, read when called so it follows the props; the self-update keeps running in the
 * client state when the view that started it goes away during the reconnect.
 */
export function createServerUpdateAction(
  props: ServerUpdateActionProps,
  services: ServerUpdateServices = createServerUpdateServices(),
): Accessor<ServerUpdateActionDescriptor | null> {
  return () =>
    bindServerUpdateAction(services, {
      environmentId: props.environmentId,
      selfUpdate: props.selfUpdate,
      targetVersion: props.targetVersion,
      serverLabel: () => props.serverLabel,
      label: props.label,
    });
}

export function ServerUpdateAction(props: ServerUpdateActionProps & { readonly services?: ServerUpdateServices }) {
  const action = createServerUpdateAction(props, props.services);
  return (
    <Show
      when={props.selfUpdate !== "desktop-managed" && action()}
      fallback={<span class={SERVER_UPDATE_DESKTOP_MANAGED_CLASS}>{SERVER_UPDATE_DESKTOP_MANAGED_TEXT}</span>}
    >
      {(descriptor) => (
        <Button size="xs" variant={props.selfUpdate === null ? "outline" : "default"} onClick={() => descriptor().action()}>
          {descriptor().label}
        </Button>
      )}
    </Show>
  );
}

/** Nothing while idle. */
export function ServerUpdateProgress(props: { readonly state: ServerUpdateState }) {
  return (
    <Switch>
      <Match when={props.state.status === "failed" && props.state}>
        {(failed) => (
          <div role="alert" class={SERVER_UPDATE_FAILED_ROW_CLASS} data-slot="server-update-progress">
            <span class={SERVER_UPDATE_FAILED_DOT_CLASS} />
            <span class={SERVER_UPDATE_FAILED_MESSAGE_CLASS} title={failed().message}>
              {failed().message}
            </span>
          </div>
        )}
      </Match>
      <Match when={props.state.status === "running" && props.state}>
        {(running) => (
          <div class={SERVER_UPDATE_RUNNING_ROW_CLASS} data-slot="server-update-progress">
            <span class={SERVER_UPDATE_RUNNING_DOT_CLASS} />
            <span>{serverUpdateStageLabel(running().stage)}</span>
          </div>
        )}
      </Match>
    </Switch>
  );
}
