// The clip editor: pick an audio file, see it as a waveform, drag a selection of at most ten seconds, hear it
// through the chime's own playback path, and hand the trimmed mono WAV to the owner. Every failure shows here.
import { MAX_TURN_COMPLETION_CUSTOM_SOUND_BYTES } from "@kavri/contracts";
import { createEffect, createMemo, createSignal, onCleanup, Show, type JSX } from "solid-js";
import { Button } from "../../ui/controls/button.tsx";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../ui/popups/dialog.tsx";
import { playTurnCompletionChime, stopTurnCompletionChime } from "./chimePlayback.ts";
import {
  AUDIBLE_THRESHOLD,
  buildWaveformPeaks,
  clampTrimSelection,
  DECODE_SAMPLE_RATE,
  describeDecodeFailure,
  extractMonoRegion,
  MAX_TRIM_SELECTION_MS,
  MIN_TRIM_SELECTION_MS,
  regionPeak,
  selectionAround,
  suggestInitialSelection,
  type TrimSelection,
} from "./chimeTrim.logic.ts";
import { decodeAudioFile, type DecodedAudio } from "./decodeAudio.ts";
import { sha256Hex } from "./soundDigest.ts";
import { encodeWavMono } from "./wav.ts";

/** What the dialog hands its owner. */
export interface PreparedCustomSound {
  readonly name: string;
  readonly mimeType: "audio/wav";
  readonly durationMs: number;
  readonly bytes: Uint8Array<ArrayBuffer>;
  readonly sha256: string;
}

const WAVEFORM_HEIGHT = 96;
const seconds = (ms: number) => `${(ms / 1000).toFixed(2)}s`;
const level = (peak: number) => (peak > 0 ? `${Math.round(20 * Math.log10(peak))}dB` : "silent");

export function CustomChimeSoundDialog(props: {
  readonly open: boolean;
  readonly onOpenChange: (open: boolean) => void;
  readonly onSave: (clip: PreparedCustomSound) => Promise<void>;
  readonly initialName?: string;
}): JSX.Element {
  const [audio, setAudio] = createSignal<DecodedAudio | null>(null);
  const [name, setName] = createSignal(props.initialName ?? "");
  const [selection, setSelection] = createSignal<TrimSelection>({ startMs: 0, endMs: 0 });
  const [error, setError] = createSignal<string | null>(null);
  const [busy, setBusy] = createSignal(false);
  const [playing, setPlaying] = createSignal(false);
  const [width, setWidth] = createSignal(0);
  let previewUrl: string | null = null;
  // signals, not plain refs: the waveform area mounts only once a file has decoded, and its effects follow it
  const [canvas, setCanvas] = createSignal<HTMLCanvasElement>();
  const [area, setArea] = createSignal<HTMLDivElement>();

  const duration = () => audio()?.durationMs ?? 0;
  const length = () => selection().endMs - selection().startMs;
  const peak = createMemo(() => {
    const current = audio();
    return current ? regionPeak({ ...current, ...selection() }) : 0;
  });
  const silent = () => audio() !== null && peak() < AUDIBLE_THRESHOLD;
  const tooShort = () => length() < MIN_TRIM_SELECTION_MS;
  const previewDisabled = () => !audio() || busy() || tooShort();

  const stopPreview = () => {
    if (playing()) stopTurnCompletionChime();
    setPlaying(false);
    if (previewUrl) URL.revokeObjectURL(previewUrl);
    previewUrl = null;
  };
  onCleanup(stopPreview);
  createEffect(() => {
    if (!props.open) stopPreview();
  });

  const pick = async (file: File | undefined) => {
    if (!file) return;
    setError(null);
    setBusy(true);
    stopPreview();
    try {
      const result = await decodeAudioFile(file);
      if (!result.ok) {
        setAudio(null);
        setError(describeDecodeFailure(result.failure));
        return;
      }
      setAudio(result.audio);
      setName(file.name || name());
      setSelection(suggestInitialSelection(result.audio));
    } finally {
      setBusy(false);
    }
  };

  const buildClip = () => {
    const current = audio();
    if (!current) return null;
    const rate = current.sampleRate || DECODE_SAMPLE_RATE;
    const samples = extractMonoRegion({ ...current, ...selection() });
    if (samples.length === 0) return null;
    return { bytes: encodeWavMono(samples, rate), durationMs: Math.round((samples.length / rate) * 1000) };
  };

  const preview = () => {
    if (playing()) {
      stopPreview();
      return;
    }
    const clip = buildClip();
    if (!clip) return;
    stopPreview();
    setError(null);
    try {
      previewUrl = URL.createObjectURL(new Blob([clip.bytes], { type: "audio/wav" }));
      setPlaying(true);
      playTurnCompletionChime({
        sound: { id: "custom-preview", durationMs: clip.durationMs, url: previewUrl },
        volume: 100,
        onEnded: () => setPlaying(false),
        onFailure: (reason) => {
          setPlaying(false);
          setError(reason);
        },
      });
    } catch {
      setPlaying(false);
      setError("The trimmed clip would not play back.");
    }
  };

  const save = async () => {
    const clip = buildClip();
    if (!clip) return;
    if (clip.bytes.byteLength > MAX_TURN_COMPLETION_CUSTOM_SOUND_BYTES) {
      setError("That selection is still too large. Try a shorter region.");
      return;
    }
    if (silent()) {
      setError("That selection is silent. Move it over a part of the waveform with sound in it.");
      return;
    }
    setBusy(true);
    stopPreview();
    try {
      await props.onSave({ name: name(), mimeType: "audio/wav", durationMs: clip.durationMs, bytes: clip.bytes, sha256: await sha256Hex(clip.bytes) });
      props.onOpenChange(false);
    } catch {
      setError("Saving the sound failed.");
    } finally {
      setBusy(false);
    }
  };

  // the waveform follows the container's width
  createEffect(() => {
    const element = area();
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setWidth(Math.floor(element.clientWidth)));
    observer.observe(element);
    setWidth(Math.floor(element.clientWidth));
    onCleanup(() => observer.disconnect());
  });
  createEffect(() => {
    const current = audio();
    const columns = width();
    const range = selection();
    const target = canvas();
    if (!target || !current || columns <= 0) return;
    const ratio = window.devicePixelRatio || 1;
    target.width = Math.floor(columns * ratio);
    target.height = Math.floor(WAVEFORM_HEIGHT * ratio);
    const context = target.getContext("2d");
    if (!context) return;
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.clearRect(0, 0, columns, WAVEFORM_HEIGHT);
    context.fillStyle = getComputedStyle(target).color || "#888";
    const peaks = buildWaveformPeaks(current.channels[0] ?? new Float32Array(0), columns);
    const from = (range.startMs / current.durationMs) * columns;
    const to = (range.endMs / current.durationMs) * columns;
    for (let x = 0; x < columns; x += 1) {
      const height = Math.max(1, peaks[x]! * 88);
      context.globalAlpha = x >= from && x <= to ? 0.85 : 0.22;
      context.fillRect(x, (WAVEFORM_HEIGHT - height) / 2, 1, height);
    }
    context.globalAlpha = 1;
  });

  const positionMs = (clientX: number) => {
    const rect = area()!.getBoundingClientRect();
    const ratio = Math.min(1, Math.max(0, (clientX - rect.left) / Math.max(1, rect.width)));
    return ratio * duration();
  };
  const moveEdge = (edge: "start" | "end", ms: number) => {
    const current = selection();
    setSelection(
      clampTrimSelection({
        startMs: edge === "start" ? ms : current.startMs,
        endMs: edge === "end" ? ms : current.endMs,
        durationMs: duration(),
        anchor: edge === "start" ? "end" : "start",
      }),
    );
  };
  const drag = (edge: "start" | "end", event: PointerEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const move = (moved: PointerEvent) => moveEdge(edge, positionMs(moved.clientX));
    const end = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
  };
  const handle = (edge: "start" | "end") => (
    <div
      role="slider"
      tabindex="0"
      aria-label={edge === "start" ? "Selection start" : "Selection end"}
      aria-valuemin={0}
      aria-valuemax={Math.round(duration())}
      aria-valuenow={Math.round(edge === "start" ? selection().startMs : selection().endMs)}
      class="absolute inset-y-0 z-10 w-2 -translate-x-1/2 cursor-ew-resize rounded-sm bg-primary outline-none focus-visible:ring-2 focus-visible:ring-ring"
      style={{ left: `${((edge === "start" ? selection().startMs : selection().endMs) / Math.max(1, duration())) * 100}%` }}
      onPointerDown={(event) => drag(edge, event)}
      onKeyDown={(event) => {
        const step = event.shiftKey ? 10 : 100;
        const delta = event.key === "ArrowLeft" || event.key === "ArrowDown" ? -step : event.key === "ArrowRight" || event.key === "ArrowUp" ? step : 0;
        if (delta === 0) return;
        event.preventDefault();
        moveEdge(edge, (edge === "start" ? selection().startMs : selection().endMs) + delta);
      }}
    />
  );

  return (
    <Dialog open={props.open} onOpenChange={(open) => props.onOpenChange(open)}>
      <DialogPopup class="max-w-xl" data-testid="custom-chime-dialog">
        <DialogHeader>
          <DialogTitle>Custom finished sound</DialogTitle>
          <DialogDescription>Pick an audio file up to 30MB, then choose up to 10 seconds of it. Only the part you select is saved, in mono.</DialogDescription>
        </DialogHeader>
        <DialogPanel class="flex flex-col gap-3 text-sm">
          <label class="flex flex-col gap-1">
            <span class="font-medium">Audio file</span>
            <input type="file" accept="audio/*" aria-label="Audio file" disabled={busy()} onChange={(event) => void pick(event.currentTarget.files?.[0])} />
          </label>
          <Show when={audio()}>
            <div
              ref={setArea}
              data-slot="chime-waveform"
              class="relative w-full cursor-pointer select-none text-foreground"
              style={{ height: `${WAVEFORM_HEIGHT}px` }}
              onPointerDown={(event) => setSelection(selectionAround(positionMs(event.clientX), duration()))}
            >
              <canvas ref={setCanvas} class="absolute inset-0 size-full" />
              <div
                data-slot="chime-selection"
                class="pointer-events-none absolute inset-y-0 rounded-sm bg-primary/15"
                style={{
                  left: `${(selection().startMs / Math.max(1, duration())) * 100}%`,
                  width: `max(2px, ${(length() / Math.max(1, duration())) * 100}%)`,
                }}
              />
              {handle("start")}
              {handle("end")}
            </div>
            <p class="text-xs text-muted-foreground" data-slot="chime-selection-readout">
              {`${seconds(selection().startMs)} to ${seconds(selection().endMs)}, keeping ${seconds(length())} of ${seconds(duration())}`}
              {length() >= MAX_TRIM_SELECTION_MS ? ` (at the ${MAX_TRIM_SELECTION_MS / 1000}s limit)` : ""}
              {` · peak ${level(peak())}`}
            </p>
            <Show when={silent()}>
              <p role="alert" class="text-xs text-warning">
                This part of the clip has no audible sound in it. Click the waveform where you can see peaks, or drag a handle there.
              </p>
            </Show>
            <p class="text-xs text-muted-foreground">Click anywhere on the waveform to move the selection there.</p>
          </Show>
          <Show when={error()}>
            {(text) => (
              <p role="alert" class="text-xs text-destructive">
                {text()}
              </p>
            )}
          </Show>
        </DialogPanel>
        <DialogFooter>
          <Button variant="outline" disabled={previewDisabled()} onClick={preview}>
            {playing() ? "Stop" : "Preview"}
          </Button>
          <Button disabled={previewDisabled() || silent()} onClick={() => void save()}>
            Save sound
          </Button>
        </DialogFooter>
      </DialogPopup>
    </Dialog>
  );
}
