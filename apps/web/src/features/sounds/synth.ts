// A small additive synthesizer: notes summed into one float buffer, no audio graph and no output device.
import { SYNTH_SAMPLE_RATE, type SynthSpec, type SynthWaveform } from "./synthSpec.ts";

/** Leaves about -1 dBFS of headroom so a summed chord cannot clip. */
const PEAK_CEILING = 0.89;

const oscillator = (waveform: SynthWaveform, phase: number): number => {
  const s = Math.sin(phase);
  if (waveform === "triangle") return (2 / Math.PI) * Math.asin(s);
  if (waveform === "square") return s >= 0 ? 1 : -1;
  return s;
};

/** A linear ramp into an exponential decay, by position within the note only (the same at any sample rate). */
const envelope = (position: number, length: number, attack: number, decay: number): number => {
  // never zero ramp samples: no note starts at full amplitude with a click
  const attackSamples = Math.max(1, Math.floor(attack * length));
  if (position < attackSamples) return position / attackSamples;
  const remaining = length - attackSamples;
  if (remaining <= 0) return 0;
  return Math.exp((-decay * (position - attackSamples)) / remaining);
};

/** Mono samples in -1..1; the spec's length is authoritative and a note's tail past it is cut. */
export function renderSynthSpec(spec: SynthSpec, sampleRate: number = SYNTH_SAMPLE_RATE): Float32Array {
  const total = Math.max(1, Math.ceil((spec.durationMs / 1000) * sampleRate));
  const out = new Float32Array(total);
  for (const note of spec.notes) {
    const start = Math.max(0, Math.floor((note.startMs / 1000) * sampleRate));
    const length = Math.max(1, Math.floor((note.durationMs / 1000) * sampleRate));
    const attack = Math.min(0.5, Math.max(0, note.attack ?? 0.02));
    const decay = note.decay ?? 4;
    const waveform = note.waveform ?? "sine";
    const step = (2 * Math.PI * note.frequency) / sampleRate;
    const end = Math.min(length, total - start);
    for (let index = 0; index < end; index += 1) {
      out[start + index]! += oscillator(waveform, step * index) * note.gain * envelope(index, length, attack, decay);
    }
  }
  let peak = 0;
  for (const value of out) peak = Math.max(peak, Math.abs(value));
  if (peak > PEAK_CEILING) {
    const scale = PEAK_CEILING / peak;
    for (let index = 0; index < out.length; index += 1) out[index]! *= scale;
  }
  return out;
}
