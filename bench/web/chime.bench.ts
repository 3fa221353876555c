// The finished chime's hot paths: rendering and WAV-encoding each of the seven built-in tones (done once per page
// and sound, on the first play), and the decision pass over 500 threads that every thread-list change runs (the
// transition selection and the settle timers, as the watcher does it). Prints figures, asserts nothing.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/vitest.config.ts bench/web/chime.bench.ts
import { DEFAULT_CLIENT_SETTINGS } from "@kavri/contracts";
import { bench, describe } from "vitest";
import { BUILT_IN_CHIME_SOUNDS } from "../../apps/web/src/features/sounds/chimeCatalog.ts";
import { selectChimeTransitions, type ChimeThreadEntry, type ChimeThreadStatus } from "../../apps/web/src/features/sounds/chimeRules.logic.ts";
import { renderSynthSpec } from "../../apps/web/src/features/sounds/synth.ts";
import { SYNTH_SAMPLE_RATE } from "../../apps/web/src/features/sounds/synthSpec.ts";
import { runTurnCompletionChime } from "../../apps/web/src/features/sounds/turnCompletionChime.ts";
import { encodeWavMono } from "../../apps/web/src/features/sounds/wav.ts";

describe("built-in tones: render and encode", () => {
  for (const sound of BUILT_IN_CHIME_SOUNDS) {
    if (sound.source.kind !== "synth") continue;
    const spec = sound.source.spec;
    bench(`${sound.id} (${sound.durationMs} ms)`, () => {
      encodeWavMono(renderSynthSpec(spec, SYNTH_SAMPLE_RATE), SYNTH_SAMPLE_RATE);
    });
  }
});

const THREADS = 500;
const STATUSES: ChimeThreadStatus[] = ["working", "ready", "monitoring", "approval", "input", "failed"];
// two lists that differ in one thread in ten: each pass sees some finish and some take the turn again
const listA: ChimeThreadEntry[] = Array.from({ length: THREADS }, (_, index) => ({ key: `env-${index % 3}/thread-${index}`, status: STATUSES[index % STATUSES.length]! }));
const listB: ChimeThreadEntry[] = listA.map((entry, index) =>
  index % 10 === 0 ? { key: entry.key, status: entry.status === "working" ? "ready" : "working" } : entry,
);

describe(`decision pass over ${THREADS} threads`, () => {
  let previous = selectChimeTransitions({ previousStatuses: new Map(), current: listA }).nextStatuses;
  let flip = false;
  bench("selectChimeTransitions", () => {
    flip = !flip;
    previous = selectChimeTransitions({ previousStatuses: previous, current: flip ? listB : listA }).nextStatuses;
  });

  let threads: ReadonlyArray<ChimeThreadEntry> = listA;
  let notify = () => undefined as void;
  runTurnCompletionChime({
    readSettings: () => ({ ...DEFAULT_CLIENT_SETTINGS, turnCompletionChimeEnabled: true }),
    subscribeSettings: () => () => undefined,
    readThreads: () => threads,
    subscribeThreads: (listener) => {
      notify = listener;
      return () => undefined;
    },
    createResolver: () => ({ getResolved: () => null, subscribe: () => () => undefined, setSound: () => undefined }),
    play: () => undefined,
    // a pass runs where it is asked for, so the figure is the pass itself
    queue: (run) => run(),
    setTimeout: () => 0,
    clearTimeout: () => undefined,
  });
  bench("watcher pass (transitions and settle timers)", () => {
    threads = threads === listA ? listB : listA;
    notify();
  });
});
