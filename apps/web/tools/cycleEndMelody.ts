// Writes the "cycle-end" recording: our own ten-second end-of-cycle tune, played on the chime synthesizer and
// encoded once to MP3 with Debian's lame. Run: `npx jiti tools/cycleEndMelody.ts` (needs `lame` on PATH).
// The MP3 is committed; the page never renders this tune itself.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { SynthNote } from "../src/features/sounds/synthSpec.ts";
import { renderSynthSpec } from "../src/features/sounds/synth.ts";
import { encodeWavMono } from "../src/features/sounds/wav.ts";

const RATE = 44_100;
const LENGTH_MS = 10_000;
const BEAT_MS = 300;
// C major, a bright bell: a triangle body, a sine an octave up and a faint twelfth.
const NOTE_HZ: Record<string, number> = {
  G4: 392.0, A4: 440.0, B4: 493.88, C5: 523.25, D5: 587.33, E5: 659.25, F5: 698.46, G5: 783.99, A5: 880.0, C6: 1046.5,
};
/** Pitch and length in beats; "-" is a rest. */
const TUNE: ReadonlyArray<readonly [string, number]> = [
  ["G4", 1], ["C5", 1], ["E5", 1], ["G5", 2], ["E5", 1], ["G5", 2],
  ["A5", 1], ["G5", 1], ["F5", 1], ["E5", 1], ["D5", 2], ["-", 1],
  ["B4", 1], ["D5", 1], ["F5", 1], ["A5", 2], ["G5", 1], ["F5", 1],
  ["E5", 1], ["D5", 1], ["E5", 1], ["C5", 3],
];

const bell = (hz: number, startMs: number, durationMs: number, gain: number): SynthNote[] => [
  { frequency: hz, startMs, durationMs, gain, waveform: "triangle", decay: 3 },
  { frequency: hz * 2, startMs, durationMs: durationMs * 0.8, gain: gain * 0.35, decay: 5 },
  { frequency: hz * 3, startMs, durationMs: durationMs * 0.5, gain: gain * 0.08, decay: 7 },
];

const notes: SynthNote[] = [];
let at = 0;
for (const [pitch, beats] of TUNE) {
  const hz = NOTE_HZ[pitch];
  if (hz !== undefined) notes.push(...bell(hz, at, beats * BEAT_MS + 250, 0.5));
  at += beats * BEAT_MS;
}
// the closing chord rings out to the end of the ten seconds
for (const [pitch, gain] of [["C5", 0.42], ["E5", 0.34], ["G5", 0.3], ["C6", 0.18]] as const) {
  notes.push(...bell(NOTE_HZ[pitch]!, at, LENGTH_MS - at, gain));
}

const samples = renderSynthSpec({ durationMs: LENGTH_MS, notes }, RATE);
// a short fade so the file ends on silence, not on a cut
const fade = Math.floor(RATE * 0.2);
for (let index = 0; index < fade; index += 1) samples[samples.length - 1 - index]! *= index / fade;

const out = process.argv[2] ?? join(import.meta.dirname, "../public/sounds/cycle-end.mp3");
const dir = mkdtempSync(join(tmpdir(), "cycle-end-"));
try {
  const wav = join(dir, "cycle-end.wav");
  writeFileSync(wav, encodeWavMono(samples, RATE));
  execFileSync("lame", ["--quiet", "-m", "m", "-b", "96", "--tt", "Cycle end", wav, out], { stdio: "inherit" });
} finally {
  rmSync(dir, { recursive: true, force: true });
}
console.log(`wrote ${out} (${notes.length} notes, tune ${at} ms)`);
