// Reacts to what the primary server says: its environment becomes the active one, a welcome naming a bootstrap
// thread opens it once from the start page, and a reloaded keybindings file raises a toast.
import { useLocation, useNavigate } from "@solidjs/router";
import {
  derivePhysicalProjectKeyFromPath,
  deriveLogicalProjectKeyFromSettings,
  selectProjectGroupingSettings,
} from "@kavri/client-runtime";
import { DEFAULT_CLIENT_SETTINGS, type ServerConfigStreamEvent } from "@kavri/contracts";
import { createEffect, on } from "solid-js";
import { toastManager } from "../ui/toast/toast.ts";
import { threadRoutePath } from "../lib/threadRoutePath.ts";
import { createAtomValue } from "../lib/atomRegistry.tsx";
import { useAppAtoms } from "../state/appAtomsContext.tsx";
import { createPrimaryEnvironmentId, createProjects } from "../state/environmentAccessors.ts";
import { createKeybindingsUpdateToastController, welcomeNavigationTarget } from "../app/keybindingsToast.ts";
import { uiStateStore } from "../state/uiStateStore.ts";

export interface EventRouterProps {
  /** Opens the keybindings file of the primary server in the user's editor. */
  readonly openKeybindingsFile?: () => Promise<void>;
}

export function EventRouter(props: EventRouterProps) {
  const atoms = useAppAtoms();
  const navigate = useNavigate();
  const location = useLocation();
  const primaryId = createPrimaryEnvironmentId();
  const config = createAtomValue(atoms.primaryServerConfigAtom);
  const welcome = createAtomValue(atoms.primaryServerWelcomeAtom);
  const configEvent = createAtomValue(atoms.primaryServerConfigEventAtom);
  const projects = createProjects();
  const opened = new Set<string>();

  createEffect(() => {
    const id = primaryId();
    if (config() !== null && id !== null) atoms.setActiveEnvironmentId(id);
  });

  createEffect(
    on(welcome, (payload) => {
      const id = primaryId();
      if (!payload || id === null) return;
      atoms.setActiveEnvironmentId(id);
      if (payload.bootstrapProjectId && payload.bootstrapThreadId) {
        try {
          const project = projects().find((candidate) => candidate.environmentId === id && candidate.id === payload.bootstrapProjectId);
          const cwd = config()?.cwd;
          const key = project
            ? deriveLogicalProjectKeyFromSettings(project, selectProjectGroupingSettings(DEFAULT_CLIENT_SETTINGS))
            : cwd
              ? derivePhysicalProjectKeyFromPath(id, cwd)
              : `${id}:${payload.bootstrapProjectId}`;
          uiStateStore().setProjectExpanded(key, true);
        } catch {
          // the sidebar's expansion is a nicety; the navigation below still happens
        }
      }
      const target = welcomeNavigationTarget({ environmentId: id, bootstrapThreadId: payload.bootstrapThreadId }, location.pathname, opened);
      if (target === null || !payload.bootstrapThreadId) return;
      opened.add(target);
      navigate(threadRoutePath({ environmentId: id, threadId: payload.bootstrapThreadId }), { replace: true });
    }),
  );

  const controller = createKeybindingsUpdateToastController();
  const atMount = configEvent();
  let lastHandled: ServerConfigStreamEvent | null = atMount;
  createEffect(
    on(configEvent, (event) => {
      if (event === null || event === atMount || event === lastHandled) return;
      lastHandled = event;
      const decision = controller.handle(event);
      if (decision === null) return;
      if (decision._tag === "Success") {
        toastManager.add({ type: "success", title: "Keybindings updated", description: "Keybindings configuration reloaded successfully." });
        return;
      }
      const open = props.openKeybindingsFile;
      toastManager.add({
        type: "warning",
        title: "Invalid keybindings configuration",
        description: decision.message,
        ...(open
          ? {
              actionProps: {
                children: "Open keybindings.json",
                variant: "outline",
                onClick: () =>
                  void open().catch((error: unknown) =>
                    toastManager.add({
                      type: "error",
                      title: "Unable to open keybindings file",
                      description: error instanceof Error && error.message ? error.message : "Unknown error opening file.",
                    }),
                  ),
              },
            }
          : {}),
      });
    }),
  );
  return null;
}
