import { createSignal } from "solid-js";
import { BorderBeam } from "../../src/ui/effects/beam/BorderBeam.tsx";
import { ConfettiBurst } from "../../src/ui/effects/ConfettiBurst.tsx";
import { ShimmerText, SuccessCheck, ThinkingStatusLine } from "../../src/ui/effects/MotionText.tsx";
import { HeroOrb, ThinkingIndicator, ThinkingOrb } from "../../src/ui/effects/ThinkingOrb.tsx";
import { MetalRing } from "../../src/ui/effects/metal/MetalRing.tsx";

declare global {
  interface Window {
    effects: {
      setBeamActive: (active: boolean) => void;
      setBeamTheme: (theme: "dark" | "light") => void;
      setStatus: (text: string) => void;
      burst: () => void;
      log: string[];
    };
  }
}

/** The composer's and status pieces' effects side by side. */
export default function EffectsPage() {
  const [beamActive, setBeamActive] = createSignal(true);
  const [beamTheme, setBeamTheme] = createSignal<"dark" | "light">("dark");
  const [status, setStatus] = createSignal("Thinking…");
  const [burstKey, setBurstKey] = createSignal(0);
  const log: string[] = [];
  window.effects = { setBeamActive, setBeamTheme, setStatus, burst: () => setBurstKey((key) => key + 1), log };
  let composer!: HTMLDivElement;
  return (
    <div class="flex flex-col gap-6 p-6 text-sm">
      <BorderBeam
        id="beam"
        active={beamActive()}
        theme={beamTheme()}
        onActivate={() => log.push("activate")}
        onDeactivate={() => log.push("deactivate")}
        class="w-[420px]"
      >
        <div ref={composer} class="rounded-2xl border border-border bg-background p-6">
          Waiting for your answer
        </div>
      </BorderBeam>
      <div class="flex items-center gap-3">
        <ThinkingIndicator phase="thinking" />
        <ThinkingStatusLine id="status" text={status()} />
      </div>
      <div class="flex items-center gap-6">
        <HeroOrb />
        <ThinkingOrb id="orb" state="working" size={64} theme="light" />
        <ShimmerText>Reading files</ShimmerText>
        <SuccessCheck class="size-6 text-green-600" />
        <MetalRing class="rounded-full">
          <button type="button" class="rounded-full bg-primary px-4 py-1.5 text-primary-foreground">
            Send
          </button>
        </MetalRing>
      </div>
      <div id="confetti-frame" class="relative h-48 w-[420px] overflow-hidden rounded border border-border">
        <ConfettiBurst burstKey={burstKey()} origins={3} count={60} colors={["#e11d48", "#2563eb", "#16a34a"]} />
      </div>
      <ConfettiBurst burstKey={burstKey()} anchor={() => composer} class="anchored-confetti" />
    </div>
  );
}
