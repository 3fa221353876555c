// Orchestration commands as the tests send them, with fresh ids so servers never see a repeated command id.
import { randomUUID } from "node:crypto";

export const projectCreate = (workspaceRoot: string, title = "E2E project") => {
  const projectId = `project-${randomUUID()}`;
  return {
    projectId,
    command: {
      type: "project.create",
      commandId: randomUUID(),
      projectId,
      title,
      workspaceRoot,
      createWorkspaceRootIfMissing: true,
      defaultModelSelection: null,
      createdAt: new Date().toISOString(),
    },
  };
};

export const threadCreate = (projectId: string, title = "E2E thread") => {
  const threadId = `thread-${randomUUID()}`;
  return {
    threadId,
    command: {
      type: "thread.create",
      commandId: randomUUID(),
      threadId,
      projectId,
      title,
      modelSelection: { instanceId: "codex", model: "gpt-5.2" },
      runtimeMode: "full-access",
      interactionMode: "default",
      branch: null,
      worktreePath: null,
      createdAt: new Date().toISOString(),
    },
  };
};
