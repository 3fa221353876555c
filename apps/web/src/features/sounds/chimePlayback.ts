// The one playback path of every chime, preview and custom clip: a single page-wide audio element given a URL.
// Swapping its source is cheaper than a second element, keeps decoded audio for a replay, and keeps "stop" meaning
// one thing. Built-in tones are rendered once per page and kept as blob URLs.
import { SYNTH_SAMPLE_RATE } from "./synthSpec.ts";
import { DEFAULT_CHIME_SOUND, type ChimeSoundDefinition } from "./chimeCatalog.ts";
import { resolveChimeGain } from "./chimeRules.logic.ts";
import { renderSynthSpec } from "./synth.ts";
import { encodeWavMono } from "./wav.ts";

/** All that playback needs. */
export interface ResolvedChimeSound {
  readonly id: string;
  readonly durationMs: number;
  readonly url: string;
}

export const NO_SOUND_TEXT = "No sound is available to play.";
export const NO_AUDIO_TEXT = "Audio playback is unavailable here.";
export const REFUSED_TEXT = "The browser refused to play the sound.";

let element: HTMLAudioElement | null = null;
let elementUrl: string | null = null;
let endedListener: (() => void) | null = null;
const renderedUrls = new Map<string, string>();

/** A built-in as something playable; a tone that cannot be rendered or wrapped resolves to nothing. */
export function resolveBuiltInChimePlayback(definition: ChimeSoundDefinition): ResolvedChimeSound | null {
  if (definition.source.kind === "asset") return { id: definition.id, durationMs: definition.durationMs, url: definition.source.url };
  let url = renderedUrls.get(definition.id);
  if (url === undefined) {
    try {
      const bytes = encodeWavMono(renderSynthSpec(definition.source.spec, SYNTH_SAMPLE_RATE), SYNTH_SAMPLE_RATE);
      url = URL.createObjectURL(new Blob([bytes], { type: "audio/wav" }));
    } catch {
      return null;
    }
    renderedUrls.set(definition.id, url);
  }
  return { id: definition.id, durationMs: definition.durationMs, url };
}

const removeEndedListener = (): void => {
  if (element && endedListener) element.removeEventListener("ended", endedListener);
  endedListener = null;
};

const takeElement = (url: string): HTMLAudioElement | null => {
  try {
    if (!element) {
      if (typeof Audio === "undefined") return null;
      element = new Audio(url);
      element.preload = "auto";
      elementUrl = url;
    } else if (elementUrl !== url) {
      element.src = url;
      elementUrl = url;
    }
    return element;
  } catch {
    return null;
  }
};

export interface PlayChimeOptions {
  readonly sound?: ResolvedChimeSound | null;
  readonly volume?: number | null;
  /** Only when the clip runs out, never for a play cut short by stop or another play. */
  readonly onEnded?: () => void;
  /** For callers that asked for a sound explicitly; the ambient chime passes none and stays silent on failure. */
  readonly onFailure?: (reason: string) => void;
}

export function playTurnCompletionChime(options: PlayChimeOptions = {}): void {
  const sound = options.sound === undefined ? resolveBuiltInChimePlayback(DEFAULT_CHIME_SOUND) : options.sound;
  if (!sound) {
    options.onFailure?.(NO_SOUND_TEXT);
    return;
  }
  const audio = takeElement(sound.url);
  if (!audio) {
    options.onFailure?.(NO_AUDIO_TEXT);
    return;
  }
  removeEndedListener();
  const onEnded = options.onEnded;
  if (onEnded) {
    const listener = () => {
      if (endedListener === listener) endedListener = null;
      onEnded();
    };
    endedListener = listener;
    audio.addEventListener("ended", listener, { once: true });
  }
  const fail = (error: unknown) => {
    const message = error instanceof Error && error.message ? error.message : REFUSED_TEXT;
    options.onFailure?.(message);
  };
  try {
    audio.volume = resolveChimeGain(options.volume);
    audio.currentTime = 0;
    const started = audio.play();
    if (started && typeof started.catch === "function") started.catch(fail);
  } catch (error) {
    fail(error);
  }
}

export function stopTurnCompletionChime(): void {
  if (!element) return;
  try {
    removeEndedListener();
    element.pause();
    element.currentTime = 0;
  } catch {
    // nothing to stop
  }
}
