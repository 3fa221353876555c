// Sounds: the finished chime's built-in catalogue and synthesizer, its one playback path and sound resolver, the
// device's custom clip slot with its account sync, and the clip editor's trimming and decoding.

export { BUILT_IN_CHIME_SOUNDS, DEFAULT_CHIME_SOUND, findBuiltInChimeSound, type ChimeSoundDefinition } from "./chimeCatalog.ts";
export { buildChimeSoundSetting, isUsableCustomReference } from "./chimeRules.logic.ts";
export { NO_SOUND_TEXT, playTurnCompletionChime, stopTurnCompletionChime, type ResolvedChimeSound } from "./chimePlayback.ts";
export { createChimeSoundResolver } from "./chimeResolver.ts";
export { deleteCustomSound, writeCustomSound } from "./customSoundStore.ts";
export { deleteProfileSound, uploadProfileSound } from "./profileSoundClient.ts";
export { CustomChimeSoundDialog, type PreparedCustomSound } from "./CustomChimeSoundDialog.tsx";
