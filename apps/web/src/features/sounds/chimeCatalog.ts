// The built-in finished sounds: one recording shipped as a static asset and seven tones described as notes and
// rendered at run time. Ids are stored in the synced settings, so they are only ever added, never renamed.
import { DEFAULT_TURN_COMPLETION_CHIME_SOUND_ID } from "@kavri/contracts";
import type { SynthSpec, SynthWaveform } from "./synthSpec.ts";

export type ChimeSoundSource = { readonly kind: "asset"; readonly url: string } | { readonly kind: "synth"; readonly spec: SynthSpec };

export interface ChimeSoundDefinition {
  readonly id: string;
  readonly label: string;
  readonly blurb: string;
  /** Also the quiet time after the sound plays. */
  readonly durationMs: number;
  readonly source: ChimeSoundSource;
}

/** The longest built-in (the recording): the ceiling and fallback of the quiet time after a chime. */
export const CHIME_DURATION_MS = 10_000;

/** Notes as frequency, start, length, gain, decay and optional waveform. */
type NoteRow = readonly [number, number, number, number, number, SynthWaveform?];

const synth = (id: string, label: string, blurb: string, durationMs: number, rows: ReadonlyArray<NoteRow>): ChimeSoundDefinition => ({
  id,
  label,
  blurb,
  durationMs,
  source: {
    kind: "synth",
    spec: {
      durationMs,
      notes: rows.map(([frequency, startMs, length, gain, decay, waveform]) => ({
        frequency,
        startMs,
        durationMs: length,
        gain,
        decay,
        ...(waveform ? { waveform } : {}),
      })),
    },
  },
});

export const BUILT_IN_CHIME_SOUNDS: ReadonlyArray<ChimeSoundDefinition> = [
  {
    id: "cycle-end",
    label: "Washing machine",
    blurb: "The full ten-second end-of-cycle jingle of a washing machine.",
    durationMs: 10_000,
    // a static file of the page, like its icons
    source: { kind: "asset", url: "/sounds/cycle-end.mp3" },
  },
  synth("blip", "Blip", "One short tone. About the least a sound can be.", 140, [[880, 0, 120, 0.8, 6]]),
  synth("double-tap", "Double tap", "Two quick clicks, high and dry.", 220, [
    [1046.5, 0, 80, 0.7, 7],
    [1046.5, 110, 80, 0.7, 7],
  ]),
  synth("rise", "Rise", "Two notes stepping up. Reads as a question answered.", 380, [
    [659.25, 0, 140, 0.65, 5],
    [987.77, 120, 220, 0.7, 4],
  ]),
  synth("marimba", "Marimba", "A wooden tap with an octave on top.", 480, [
    [523.25, 0, 420, 0.7, 5, "triangle"],
    [1046.5, 0, 300, 0.25, 7],
  ]),
  synth("ping", "Ping", "High and glassy, with a little shimmer above it.", 560, [
    [1567.98, 0, 500, 0.5, 3],
    [2093, 0, 260, 0.18, 6],
  ]),
  synth("chord", "Chord", "A major triad, struck once and left to ring.", 700, [
    [523.25, 0, 600, 0.45, 3.2],
    [659.25, 0, 600, 0.4, 3.2],
    [783.99, 0, 600, 0.35, 3.2],
  ]),
  synth("soft-done", "Soft done", "Three notes walking down. The quiet one.", 780, [
    [783.99, 0, 220, 0.5, 4],
    [659.25, 170, 220, 0.5, 4],
    [523.25, 340, 380, 0.55, 3],
  ]),
];

const byId = new Map(BUILT_IN_CHIME_SOUNDS.map((sound) => [sound.id, sound]));

/** A built-in by id; the user's own clip ("custom") and ids of newer releases are not built-ins. */
export const findBuiltInChimeSound = (id: string): ChimeSoundDefinition | undefined => byId.get(id);

const defaultSound = byId.get(DEFAULT_TURN_COMPLETION_CHIME_SOUND_ID);
if (!defaultSound) throw new Error("The default chime sound id is missing from the built-in library.");
/** What every selection that resolves to nothing plays. */
export const DEFAULT_CHIME_SOUND: ChimeSoundDefinition = defaultSound;
