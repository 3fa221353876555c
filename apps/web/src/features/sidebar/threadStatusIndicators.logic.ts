// The indicator of a thread whose terminals run a subprocess, whatever their number.
export interface TerminalStatusIndicator {
  readonly label: "Terminal process running";
  readonly colorClass: string;
  readonly pulse: true;
}

const RUNNING: TerminalStatusIndicator = {
  label: "Terminal process running",
  colorClass: "text-teal-600 dark:text-teal-300/90",
  pulse: true,
};

export const terminalStatusFromRunningIds = (runningTerminalIds: ReadonlyArray<string>): TerminalStatusIndicator | null =>
  runningTerminalIds.length === 0 ? null : RUNNING;
