// A synthesized sound described as data: a list of notes and an authoritative length.

export type SynthWaveform = "sine" | "triangle" | "square";

export interface SynthNote {
  readonly frequency: number;
  readonly startMs: number;
  readonly durationMs: number;
  /** Peak amplitude before the whole render is normalised. */
  readonly gain: number;
  readonly waveform?: SynthWaveform;
  /** Fraction of the note spent ramping in, 0..0.5. */
  readonly attack?: number;
  /** Steepness of the exponential decay after the attack; higher is pluckier. */
  readonly decay?: number;
}

export interface SynthSpec {
  /** Authoritative length: anything past it is cut off. */
  readonly durationMs: number;
  readonly notes: ReadonlyArray<SynthNote>;
}

/** Synthesized sounds render at this rate and are never stored. */
export const SYNTH_SAMPLE_RATE = 44_100;
