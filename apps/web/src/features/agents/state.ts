// The agent sub-thread's data: the parent thread (detail merged with its shell) and the provider's stored
// transcript of the agent, polled while the view is open.
import { Result } from "@effect-atom/atom";
import type { ScopedThreadRef } from "@kavri/client-runtime";
import type { OrchestrationGetAgentTranscriptResult, RuntimeTaskId, ThreadId } from "@kavri/contracts";
import { createMemo, type Accessor } from "solid-js";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createAtomValue } from "../../lib/atomRegistry.tsx";
import { createRoutedThread } from "../timeline/index.ts";

export const createThread = (threadRef: Accessor<ScopedThreadRef>) => createRoutedThread(threadRef);

export const createStoredAgentTranscript = (
  threadRef: Accessor<ScopedThreadRef>,
  taskId: Accessor<string>,
): Accessor<OrchestrationGetAgentTranscriptResult | null> => {
  const atoms = useAppAtoms();
  const result = createAtomValue(() =>
    atoms.orchestrationEnvironment.agentTranscript({
      environmentId: threadRef().environmentId,
      input: { threadId: threadRef().threadId as ThreadId, taskId: taskId() as RuntimeTaskId },
    }),
  );
  return createMemo(() => {
    const value = result() as Result.Result<OrchestrationGetAgentTranscriptResult, unknown>;
    return Result.isSuccess(value) && value.value.available ? value.value : null;
  });
};
