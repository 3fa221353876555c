// The timeline's row context as the row tests give it: a server thread "env:thread" in workspace "/w", idle, with
// every handler a no-op unless a test overrides it.
import { emptyAgentPanelModel } from "@kavri/client-runtime/state/agentPanel";
import type { TimelineRowContextValue } from "./timelineRowContext.tsx";

export const testRowContext = (overrides: Partial<TimelineRowContextValue> = {}): TimelineRowContextValue => ({
  timestampFormat: "24-hour",
  routeThreadKey: "env:thread",
  threadRef: { environmentId: "env", threadId: "thread" },
  markdownCwd: undefined,
  resolvedTheme: "light",
  workspaceRoot: "/w",
  skills: [],
  activeThreadEnvironmentId: "env",
  autoExpandToolDetails: false,
  turnStatsByTurnId: new Map(),
  agentPanelModel: emptyAgentPanelModel,
  isWorking: false,
  isRevertingCheckpoint: false,
  activeTurnInProgress: false,
  latestTurnId: null,
  workingStepLabel: null,
  workingPhase: null,
  workingToolText: null,
  workingStats: null,
  onRevertUserMessage: () => {},
  onImageExpand: undefined,
  onOpenTurnDiff: undefined,
  onToggleTurnFold: () => {},
  onToggleWorkGroup: () => {},
  onOpenAgent: undefined,
  failedStartRetry: null,
  onRetryFailedStart: undefined,
  ...overrides,
});
