// The thread header's menu button: opens the shared thread action menu under itself.
import EllipsisIcon from "lucide-solid/icons/ellipsis";
import type { ScopedThreadRef } from "@kavri/client-runtime";
import { Show } from "solid-js";
import { createAtomValue } from "../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { useShellThreadServices } from "./actions/shellThreadServices.tsx";
import { Button } from "../../ui/controls/button.tsx";

export function ThreadActionMenuButton(props: { readonly environmentId: string; readonly threadId: string }) {
  const services = useShellThreadServices();
  const atoms = useAppAtoms();
  const ref = () => ({ environmentId: props.environmentId, threadId: props.threadId }) as ScopedThreadRef;
  const shell = createAtomValue(() => atoms.environmentThreadShells.threadShellAtom(ref()));
  const project = createAtomValue(() =>
    atoms.environmentProjects.projectAtom({ environmentId: props.environmentId, projectId: shell()?.projectId ?? "" } as never),
  );
  const open = (event: MouseEvent) => {
    const lifecycle = services.threadLifecycle;
    if (!lifecycle || !shell()) return;
    const rect = (event.currentTarget as HTMLElement).getBoundingClientRect();
    void lifecycle.openThreadActionMenu(
      // Renaming in the header arrives with the full header.
      { threadRef: ref(), projectCwd: project()?.workspaceRoot ?? null, onStartRename: () => undefined },
      { x: Math.round(rect.left), y: Math.round(rect.bottom + 4) },
    );
  };
  return (
    <Show when={services.threadLifecycle && shell()}>
      <Button class="ml-auto" variant="ghost" size="icon" aria-label="Thread actions" title="Thread actions" data-testid="thread-actions" onClick={open}>
        <EllipsisIcon />
      </Button>
    </Show>
  );
}
