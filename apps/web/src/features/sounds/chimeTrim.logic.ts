// The clip editor's arithmetic over plain sample arrays: the selection's limits, the extracted mono region with its
// edge fades, level checks on a stride, the first selection offered and the waveform's peaks.
import { MAX_TURN_COMPLETION_CUSTOM_SOUND_DURATION_MS } from "@kavri/contracts";

export const DECODE_SAMPLE_RATE = 22_050;
export const MAX_INPUT_FILE_BYTES = 31_457_280;
export const MAX_DECODED_INPUT_MS = 600_000;
export const MAX_TRIM_SELECTION_MS = MAX_TURN_COMPLETION_CUSTOM_SOUND_DURATION_MS;
/** Below this the edge fades overlap and the result is a click. */
export const MIN_TRIM_SELECTION_MS = 120;
export const EDGE_FADE_MS = 5;
/** About -40 dBFS: quieter counts as silence. */
export const AUDIBLE_THRESHOLD = 0.01;
/** Level checks look at every 8th sample, cheap enough for every pointer move. */
export const PEAK_SCAN_STRIDE = 8;

export interface TrimSelection {
  readonly startMs: number;
  readonly endMs: number;
}

export type DecodeFailure =
  | { readonly kind: "too-large"; readonly sizeBytes: number }
  | { readonly kind: "too-long"; readonly durationMs: number }
  | { readonly kind: "unsupported" };

const MIB = 1_048_576;

export function describeDecodeFailure(failure: DecodeFailure): string {
  if (failure.kind === "too-large") return `That file is ${(failure.sizeBytes / MIB).toFixed(1)}MB. The limit is ${MAX_INPUT_FILE_BYTES / MIB}MB.`;
  if (failure.kind === "too-long") return `That clip runs ${Math.round(failure.durationMs / 1000)}s. Pick something under ${MAX_DECODED_INPUT_MS / 60_000} minutes.`;
  return "That file could not be decoded as audio.";
}

/** The anchor is the edge that survives when the region has to change. */
export function clampTrimSelection(input: {
  readonly startMs: number;
  readonly endMs: number;
  readonly durationMs: number;
  readonly anchor?: "start" | "end";
}): TrimSelection {
  const duration = Math.max(0, input.durationMs);
  // a clip shorter than the floor stays whole
  const minLength = Math.min(MIN_TRIM_SELECTION_MS, duration);
  const maxLength = Math.min(MAX_TRIM_SELECTION_MS, duration);
  let start = Math.min(duration, Math.max(0, input.startMs));
  let end = Math.min(duration, Math.max(0, input.endMs));
  if (end < start) [start, end] = [end, start];
  const anchor = input.anchor ?? "start";
  if (end - start < minLength) {
    if (anchor === "end") {
      start = Math.max(0, end - minLength);
      end = Math.min(duration, start + minLength);
    } else {
      end = Math.min(duration, start + minLength);
      start = Math.max(0, end - minLength);
    }
  }
  if (end - start > maxLength) {
    if (anchor === "end") start = end - maxLength;
    else end = start + maxLength;
  }
  return { startMs: start, endMs: end };
}

interface Channels {
  readonly channels: ReadonlyArray<Float32Array>;
  readonly sampleRate: number;
}

/** The region as mono (the channels averaged, so a track panned to one side stays audible), faded at both edges. */
export function extractMonoRegion(input: Channels & TrimSelection): Float32Array {
  const first = input.channels[0];
  if (!first || !(input.sampleRate > 0)) return new Float32Array(0);
  const available = first.length;
  const startSample = Math.min(available, Math.max(0, Math.floor((input.startMs / 1000) * input.sampleRate)));
  const endSample = Math.min(available, Math.max(startSample, Math.floor((input.endMs / 1000) * input.sampleRate)));
  const length = endSample - startSample;
  const out = new Float32Array(length);
  const count = input.channels.length;
  for (let index = 0; index < length; index += 1) {
    let sum = 0;
    for (const channel of input.channels) sum += channel[startSample + index] ?? 0;
    out[index] = sum / count;
  }
  const fade = Math.min(Math.floor((EDGE_FADE_MS / 1000) * input.sampleRate), Math.floor(length / 2));
  for (let index = 0; index < fade; index += 1) {
    const gain = index / fade;
    out[index]! *= gain;
    out[length - 1 - index]! *= gain;
  }
  return out;
}

/** The loudest examined sample of the first channel in the region. */
export function regionPeak(input: Channels & TrimSelection): number {
  const first = input.channels[0];
  if (!first || !(input.sampleRate > 0)) return 0;
  const from = Math.min(first.length, Math.max(0, Math.floor((input.startMs / 1000) * input.sampleRate)));
  const to = Math.min(first.length, Math.max(0, Math.floor((input.endMs / 1000) * input.sampleRate)));
  let peak = 0;
  for (let index = from; index < to; index += PEAK_SCAN_STRIDE) peak = Math.max(peak, Math.abs(first[index]!));
  return peak;
}

export function findFirstAudibleMs(input: Channels): number {
  const first = input.channels[0];
  if (!first || !(input.sampleRate > 0)) return 0;
  for (let index = 0; index < first.length; index += PEAK_SCAN_STRIDE) {
    if (Math.abs(first[index]!) >= AUDIBLE_THRESHOLD) return Math.floor((index / input.sampleRate) * 1000);
  }
  return 0;
}

/** Long files often open on silence: the first offer starts where the sound does. */
export function suggestInitialSelection(input: Channels & { readonly durationMs: number }): TrimSelection {
  const start = findFirstAudibleMs(input);
  return clampTrimSelection({ startMs: start, endMs: Math.min(start + MAX_TRIM_SELECTION_MS, input.durationMs), durationMs: input.durationMs, anchor: "start" });
}

/** The loudest sample per bucket; every bucket covers at least one sample, so a wide canvas leaves no gap. */
export function buildWaveformPeaks(samples: ArrayLike<number>, buckets: number): Float32Array {
  const count = Math.max(0, Math.floor(buckets));
  const out = new Float32Array(count);
  if (count === 0 || samples.length === 0) return out;
  const per = samples.length / count;
  for (let bucket = 0; bucket < count; bucket += 1) {
    const from = Math.floor(bucket * per);
    const to = Math.max(from + 1, Math.floor((bucket + 1) * per));
    let peak = 0;
    for (let index = from; index < to && index < samples.length; index += 1) peak = Math.max(peak, Math.abs(samples[index]!));
    out[bucket] = peak;
  }
  return out;
}

/** A pressed position centres a window of at most ten seconds there. */
export function selectionAround(positionMs: number, durationMs: number): TrimSelection {
  const width = Math.min(MAX_TRIM_SELECTION_MS, durationMs);
  return clampTrimSelection({ startMs: positionMs - width / 2, endMs: positionMs + width / 2, durationMs, anchor: "start" });
}
