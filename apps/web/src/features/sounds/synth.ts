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

// The envelope: a linear ramp over attack × length samples (never zero, so no note starts with a click) into
// exp(-decay × (position - ramp) / (length - ramp)), shaped by position within the note only.

/** Mono samples in -1..1; the sound's `durationMs` is authoritative and a note's tail past it is cut. */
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
    // the envelope's decay is a geometric series: one multiplication a sample instead of an exp
    const attackSamples = Math.max(1, Math.floor(attack * length));
    const remaining = length - attackSamples;
    const ratio = remaining > 0 ? Math.exp(-decay / remaining) : 0;
    let level = 1;
    for (let index = 0; index < end; index += 1) {
      let gain: number;
      if (index < attackSamples) gain = index / attackSamples;
      else if (remaining <= 0) gain = 0;
      else {
        gain = level;
        level *= ratio;
      }
      out[start + index]! += oscillator(waveform, step * index) * note.gain * gain;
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
