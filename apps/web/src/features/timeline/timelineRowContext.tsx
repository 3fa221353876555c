// What every timeline row reads from its timeline: one object of getters, so a row re-renders only when a value it
// actually reads changes.
import type { ScopedThreadRef } from "@kavri/client-runtime";
import type { AgentPanelModel } from "@kavri/client-runtime/state/agentPanel";
import { createContext, useContext } from "solid-js";
import type { LiveTurnPhase, TurnStats } from "./activity/activityState.ts";
import type { WorkingStats } from "./turnProgress.logic.ts";
import type { FailedStartRetry } from "./failedStart.logic.ts";
import type { InlineSkill } from "../markdown/index.ts";
import type { TimestampFormat } from "../../lib/timestampFormat.ts";

export interface TimelineRowContextValue {
  readonly timestampFormat: TimestampFormat;
  readonly routeThreadKey: string | null;
  readonly threadRef: ScopedThreadRef | null;
  readonly markdownCwd: string | undefined;
  readonly resolvedTheme: "light" | "dark";
  readonly workspaceRoot: string | undefined;
  readonly skills: ReadonlyArray<InlineSkill>;
  readonly activeThreadEnvironmentId: string | null;
  readonly autoExpandToolDetails: boolean;
  readonly turnStatsByTurnId: ReadonlyMap<string, TurnStats>;
  readonly agentPanelModel: AgentPanelModel;
  readonly isWorking: boolean;
  readonly isRevertingCheckpoint: boolean;
  readonly activeTurnInProgress: boolean;
  readonly latestTurnId: string | null;
  readonly workingStepLabel: string | null;
  readonly workingPhase: LiveTurnPhase | null;
  /** The running tool as the working row names it ("Edit src/app.ts"), while the live phase is a tool's. */
  readonly workingToolText: string | null;
  readonly workingStats: WorkingStats | null;
  readonly onRevertUserMessage: (messageId: string) => void;
  readonly onImageExpand: ((images: ReadonlyArray<{ src: string; name: string }>, index: number) => void) | undefined;
  readonly onOpenTurnDiff: ((turnId: string, filePath?: string) => void) | undefined;
  readonly onToggleTurnFold: (turnId: string) => void;
  readonly onToggleWorkGroup: (groupId: string, anchorKey: string) => void;
  readonly onOpenAgent: ((threadRef: ScopedThreadRef, taskId: string) => void) | undefined;
  /** A failed start's way on, shown on its row ("Switch to Auto-accept edits and send again"). */
  readonly failedStartRetry: FailedStartRetry | null;
  readonly onRetryFailedStart: ((retry: FailedStartRetry) => void) | undefined;
  /** Whether controls shown only on hover or focus wait for an idle moment (or the pointer) before they mount. */
  readonly deferHoverControls?: boolean | undefined;
}

const TimelineRowContext = createContext<TimelineRowContextValue | undefined>(undefined);
export const TimelineRowProvider = TimelineRowContext.Provider;

export const useTimelineRow = (): TimelineRowContextValue => {
  const value = useContext(TimelineRowContext);
  if (!value) throw new Error("Timeline rows must be rendered inside the messages timeline.");
  return value;
};
