import { ClaudeAIIcon, GitIcon, OpenAIIcon, ProjectFavicon, ProviderInstanceIcon } from "../../src/ui/controls/brand-icons.tsx";
import { QRCodeSvg } from "../../src/ui/controls/qr-code.tsx";

export default function BrandIconsPage() {
  return (
    <div class="flex flex-col items-start gap-6 p-6">
      <div class="flex items-center gap-4">
        <GitIcon class="size-10" />
        <OpenAIIcon class="size-10" />
        <ClaudeAIIcon class="size-10" />
      </div>
      <div class="flex items-center gap-4">
        <ProviderInstanceIcon driverKind="codex" displayName="codex" statusDotClass="bg-success" />
        <ProviderInstanceIcon driverKind="claudeAgent" displayName="Claude" showBadge />
        <ProviderInstanceIcon driverKind="ollama" displayName="Local LLM" showBadge accentColor="#7c3aed" />
        <span id="favicon" class="inline-flex">
          <ProjectFavicon environmentId="env" cwd="/work/app" />
        </span>
      </div>
      <QRCodeSvg value="kavri://pair?host=127.0.0.1&code=4F7Q" marginSize={2} size={160} title="Pairing code" />
    </div>
  );
}
