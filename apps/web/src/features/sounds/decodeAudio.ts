// Decodes a picked audio file in the web view, resampled to a low rate on the way in: an offline context needs no
// output device, so no autoplay policy applies.
import { DECODE_SAMPLE_RATE, MAX_DECODED_INPUT_MS, MAX_INPUT_FILE_BYTES, type DecodeFailure } from "./chimeTrim.logic.ts";

export interface DecodedAudio {
  readonly channels: ReadonlyArray<Float32Array>;
  readonly sampleRate: number;
  readonly durationMs: number;
}

export type DecodeResult = { readonly ok: true; readonly audio: DecodedAudio } | { readonly ok: false; readonly failure: DecodeFailure };

export async function decodeAudioFile(file: Blob): Promise<DecodeResult> {
  if (file.size > MAX_INPUT_FILE_BYTES) return { ok: false, failure: { kind: "too-large", sizeBytes: file.size } };
  if (typeof OfflineAudioContext === "undefined") return { ok: false, failure: { kind: "unsupported" } };
  let buffer: AudioBuffer;
  try {
    const context = new OfflineAudioContext(1, 1, DECODE_SAMPLE_RATE);
    buffer = await context.decodeAudioData(await file.arrayBuffer());
  } catch {
    return { ok: false, failure: { kind: "unsupported" } };
  }
  const durationMs = Math.round(buffer.duration * 1000);
  if (durationMs > MAX_DECODED_INPUT_MS) return { ok: false, failure: { kind: "too-long", durationMs } };
  if (durationMs <= 0) return { ok: false, failure: { kind: "unsupported" } };
  const channels = Array.from({ length: buffer.numberOfChannels }, (_, index) => buffer.getChannelData(index));
  return { ok: true, audio: { channels, sampleRate: buffer.sampleRate, durationMs } };
}
