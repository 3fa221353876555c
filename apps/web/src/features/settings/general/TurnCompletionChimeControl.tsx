// The finished chime's row control: the switch, the sound picker, a play button to hear a sound before choosing it,
// the software volume, and the actions that upload, replace or remove the user's own clip. Works without an account;
// signed in, a saved clip is uploaded so the user's other devices can fetch it.
import {
  DEFAULT_TURN_COMPLETION_CHIME_SOUND_ID,
  TURN_COMPLETION_CHIME_CUSTOM_SOUND_ID,
  type TurnCompletionChimeSound,
} from "@kavri/contracts";
import Volume1Icon from "lucide-solid/icons/volume-1";
import Volume2Icon from "lucide-solid/icons/volume-2";
import VolumeXIcon from "lucide-solid/icons/volume-x";
import { createEffect, createSignal, on, onCleanup, Show, type Accessor, type JSX } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { Button } from "../../../ui/controls/button.tsx";
import { Switch } from "../../../ui/controls/switch.tsx";
import { Select, SelectItem, SelectPopup, SelectTrigger, SelectValue } from "../../../ui/popups/select.tsx";
import {
  BUILT_IN_CHIME_SOUNDS,
  buildChimeSoundSetting,
  CustomChimeSoundDialog,
  createChimeSoundResolver,
  deleteCustomSound,
  deleteProfileSound,
  isUsableCustomReference,
  NO_SOUND_TEXT,
  playTurnCompletionChime,
  stopTurnCompletionChime,
  uploadProfileSound,
  writeCustomSound,
  type PreparedCustomSound,
  type ResolvedChimeSound,
} from "../../sounds/index.ts";
import { parseSliderValue, settingsSliderFill } from "../appearance/appearanceSettings.logic.ts";
import { chimeSelectionLabel, chimeVolumeLevel, customChimeLabel } from "./generalSettings.logic.ts";

export const NOT_ARRIVED_TEXT = "This sound has not reached this device yet. It arrives once you are signed in and connected.";
export const NOT_STORED_TEXT = "This device would not store the custom sound.";

export interface ChimeAccount {
  readonly signedIn: boolean;
  readonly getToken: () => Promise<string | null> | string | null;
}

export interface TurnCompletionChimeControlProps {
  readonly enabled: boolean;
  readonly onEnabledChange: (enabled: boolean) => void;
  readonly sound: TurnCompletionChimeSound;
  readonly onSoundChange: (sound: TurnCompletionChimeSound) => void;
  readonly volume: number;
  readonly onVolumeChange: (volume: number) => void;
  readonly account?: ChimeAccount | null;
  /** The build's account service address; empty without one. */
  readonly accountBaseUrl?: string;
}

/** The resolved sound of a setting, observed for the life of the view. */
export function createResolvedChimeSound(sound: Accessor<TurnCompletionChimeSound>): Accessor<ResolvedChimeSound | null> {
  const resolver = createChimeSoundResolver(sound());
  const [resolved, setResolved] = createSignal(resolver.getResolved());
  onCleanup(resolver.subscribe(() => setResolved(resolver.getResolved())));
  setResolved(resolver.getResolved());
  createEffect(on(sound, (next) => resolver.setSound(next), { defer: true }));
  return resolved;
}

function VolumeIcon(props: { readonly volume: number }): JSX.Element {
  return (
    <Show when={chimeVolumeLevel(props.volume) !== "muted"} fallback={<VolumeXIcon data-volume-level="muted" class="size-4 shrink-0 text-muted-foreground" />}>
      <Show when={chimeVolumeLevel(props.volume) === "high"} fallback={<Volume1Icon data-volume-level="low" class="size-4 shrink-0 text-muted-foreground" />}>
        <Volume2Icon data-volume-level="high" class="size-4 shrink-0 text-muted-foreground" />
      </Show>
    </Show>
  );
}

export function TurnCompletionChimeControl(props: TurnCompletionChimeControlProps): JSX.Element {
  const [playing, setPlaying] = createSignal(false);
  const [dialogOpen, setDialogOpen] = createSignal(false);
  const [dialogMounted, setDialogMounted] = createSignal(false);
  createEffect(() => {
    if (dialogOpen()) setDialogMounted(true);
  });
  const [error, setError] = createSignal<string | null>(null);
  const resolved = createResolvedChimeSound(() => props.sound);
  const hasClip = () => isUsableCustomReference(props.sound);
  const baseUrl = () => props.accountBaseUrl ?? "";
  const token = async (): Promise<string | null> => {
    const account = props.account;
    if (!account?.signedIn || baseUrl() === "") return null;
    try {
      return (await account.getToken()) ?? null;
    } catch {
      return null;
    }
  };

  const stop = () => {
    stopTurnCompletionChime();
    setPlaying(false);
  };
  onCleanup(stopTurnCompletionChime);

  const preview = () => {
    const target = resolved();
    if (!target) {
      setError(hasClip() ? NOT_ARRIVED_TEXT : NO_SOUND_TEXT);
      return;
    }
    setError(null);
    setPlaying(true);
    playTurnCompletionChime({
      sound: target,
      volume: props.volume,
      onEnded: () => setPlaying(false),
      onFailure: (reason) => {
        setPlaying(false);
        setError(reason);
      },
    });
  };

  const choose = (value: string | null) => {
    if (!value) return;
    if (value === TURN_COMPLETION_CHIME_CUSTOM_SOUND_ID && !hasClip()) {
      setDialogOpen(true);
      return;
    }
    stop();
    props.onSoundChange(buildChimeSoundSetting(props.sound, { selection: value }));
  };

  const save = async (clip: PreparedCustomSound) => {
    const id = `custom-${Date.now().toString(36)}`;
    let sha256 = clip.sha256;
    const bearer = await token();
    if (bearer) {
      // uploaded first, so the descriptor records the hash every other device will compare against
      const uploaded = await uploadProfileSound(
        { baseUrl: baseUrl(), token: bearer },
        { soundId: id, name: clip.name, mimeType: clip.mimeType, durationMs: clip.durationMs, bytes: clip.bytes },
      );
      if (uploaded?.sha256) sha256 = uploaded.sha256;
    }
    const updatedAt = Date.now();
    const record = { id, name: clip.name, mimeType: clip.mimeType, durationMs: clip.durationMs, sizeBytes: clip.bytes.byteLength, sha256, updatedAt };
    if (!(await writeCustomSound({ ...record, bytes: clip.bytes }))) throw new Error(NOT_STORED_TEXT);
    props.onSoundChange({ selection: TURN_COMPLETION_CHIME_CUSTOM_SOUND_ID, custom: record });
  };

  const remove = async () => {
    stop();
    await deleteCustomSound();
    const bearer = await token();
    if (bearer) await deleteProfileSound({ baseUrl: baseUrl(), token: bearer });
    props.onSoundChange({ selection: DEFAULT_TURN_COMPLETION_CHIME_SOUND_ID, custom: null });
  };

  const items = (): ReadonlyArray<readonly [string, string]> => [
    ...BUILT_IN_CHIME_SOUNDS.map((sound) => [sound.id, sound.label] as const),
    [TURN_COMPLETION_CHIME_CUSTOM_SOUND_ID, hasClip() ? customChimeLabel(props.sound) : "Upload your own..."],
  ];

  return (
    <div data-slot="turn-completion-chime-control" class="flex flex-col items-end gap-2">
      <div class="flex items-center gap-2">
        <Select value={props.sound.selection} items={items()} onValueChange={(value) => choose(typeof value === "string" ? value : null)}>
          <SelectTrigger size="sm" class="w-44" aria-label="Finished chime sound">
            <SelectValue>{() => chimeSelectionLabel(props.sound, BUILT_IN_CHIME_SOUNDS)}</SelectValue>
          </SelectTrigger>
          <SelectPopup>
            {items().map(([value, label]) => (
              <SelectItem value={value}>{label}</SelectItem>
            ))}
          </SelectPopup>
        </Select>
        <Button
          size="sm"
          variant="outline"
          aria-label={playing() ? "Stop the finished chime" : "Play the finished chime"}
          onClick={() => (playing() ? stop() : preview())}
        >
          {/* both labels share one cell, so the button keeps the wider one's width and the row does not shift */}
          <span class="grid">
            <span class={cn("col-start-1 row-start-1", playing() && "invisible")}>Play</span>
            <span class={cn("col-start-1 row-start-1", !playing() && "invisible")}>Stop</span>
          </span>
        </Button>
        <Switch
          checked={props.enabled}
          aria-label="Play a chime when a thread finishes"
          onCheckedChange={(checked) => {
            props.onEnabledChange(checked);
            // switching on is the moment one wants to hear it, and the gesture the page needs before any audio
            if (checked) preview();
          }}
        />
      </div>
      <div class="flex items-center gap-2">
        <VolumeIcon volume={props.volume} />
        <input
          id="turn-completion-chime-volume"
          type="range"
          aria-label="Finished chime volume"
          min={0}
          max={100}
          step={5}
          value={props.volume}
          class="settings-slider w-40 accent-primary"
          style={settingsSliderFill(props.volume, 0, 100)}
          onInput={(event) => {
            const value = parseSliderValue(event.currentTarget.value, 0, 100);
            if (value !== null) props.onVolumeChange(value);
          }}
        />
        <span class="w-10 text-right text-xs tabular-nums text-muted-foreground">{props.volume}%</span>
      </div>
      <div class="flex items-center gap-3 text-xs">
        <Show
          when={hasClip()}
          fallback={
            <button type="button" class="text-primary underline-offset-2 hover:underline" onClick={() => setDialogOpen(true)}>
              Upload your own
            </button>
          }
        >
          <button type="button" class="text-primary underline-offset-2 hover:underline" onClick={() => setDialogOpen(true)}>
            Replace
          </button>
          <button type="button" class="text-primary underline-offset-2 hover:underline" onClick={() => void remove()}>
            Remove
          </button>
        </Show>
      </div>
      <Show when={hasClip() && !props.account?.signedIn}>
        <p class="text-xs text-muted-foreground">Stays on this device until you sign in.</p>
      </Show>
      <Show when={error()}>
        {(text) => (
          <p role="alert" class="max-w-80 text-right text-xs text-destructive">
            {text()}
          </p>
        )}
      </Show>
      {/* mounted from the first opening on, so a decoded file and its selection survive closing and reopening */}
      <Show when={dialogMounted()}>
        <CustomChimeSoundDialog open={dialogOpen()} onOpenChange={setDialogOpen} onSave={save} initialName={props.sound.custom?.name ?? ""} />
      </Show>
    </div>
  );
}
