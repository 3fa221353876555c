import {
  Badge,
  ConnectionStatusDot,
  connectionPhaseDotClassName,
  connectionPhasePingClassName,
  MatrixLoader,
  Skeleton,
  Spinner,
} from "../../src/ui/controls/status-marks.tsx";

export default function StatusMarksPage() {
  const dot = (phase: string, tooltip: string | null) => (
    <span id={`dot-${phase}`} class="inline-flex">
      <ConnectionStatusDot
        dotClass={connectionPhaseDotClassName(phase)}
        pingClass={connectionPhasePingClassName(phase)}
        tooltipText={tooltip}
      />
    </span>
  );
  return (
    <div class="flex flex-col items-start gap-4 p-6">
      <div class="mt-10 flex items-center gap-3">
        <button id="before-dots" type="button" class="rounded border px-2">
          Before
        </button>
        {dot("connected", "Connected to the local server")}
        {dot("reconnecting", null)}
        {dot("error", "")}
        {dot("offline", null)}
        <button id="after-dots" type="button" class="rounded border px-2">
          After
        </button>
      </div>
      <div class="flex items-center gap-2">
        <Badge>Default</Badge>
        <Badge variant="success">Success</Badge>
        <Badge variant="warning" size="lg">
          Warning
        </Badge>
        <Badge variant="outline" size="sm">
          Outline
        </Badge>
      </div>
      <div class="flex items-center gap-3">
        <MatrixLoader id="bare" />
        <MatrixLoader id="hidden" label={null} variant="twinkle" />
        <MatrixLoader id="orbit" variant="orbit" />
        <MatrixLoader id="rounded-scan" variant="scan" rounded />
        <Spinner id="spinner" variant="pulse" />
        <Spinner id="spinner-12" class="size-3" />
      </div>
      <Skeleton id="skeleton" class="h-4 w-40" />
    </div>
  );
}
