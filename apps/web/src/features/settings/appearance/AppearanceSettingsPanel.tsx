// Settings, Appearance: colour scheme and theme, glass opacity, how Dev and Nightly environments are marked, and
// the typography of each surface. Every row reads the primary settings and writes through their updater.
import type { UnifiedSettings } from "@kavri/contracts";
import { createEffect, createMemo, createSignal, on, Show } from "solid-js";
import { createAtomValue } from "../../../lib/atomRegistry.tsx";
import { APP_STAGE_LABEL, resolveServerBackedAppStageLabel } from "../../../lib/branding.ts";
import { isMacPlatform } from "../../../lib/platform.ts";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { createPrimarySettings, createPrimarySettingsUpdater } from "../../../state/settingsAccessors.ts";
import { DEFAULT_CODE_FONT_STACK, DEFAULT_SANS_FONT_STACK, resolveDefaultFamilyLabel, resolveTerminalFontPreference } from "../../../state/theme/appearanceFonts.ts";
import { Switch } from "../../../ui/controls/switch.tsx";
import { Select, SelectItem, SelectPopup, SelectTrigger, SelectValue } from "../../../ui/popups/select.tsx";
import { describedSetting, searchableSetting, SettingResetButton, SettingsRow, SettingsSearchTargetProvider, SettingsSection, type SettingsSearchTarget } from "../layout/index.ts";
import { createAdvancedTargetLatch, parseSliderValue, settingsSliderFill } from "./appearanceSettings.logic.ts";
import { FontFamilySettingsRow } from "./FontFamilyPicker.tsx";
import { CodeFontPreview } from "./CodeFontPreview.tsx";
import { PromptFontPreview } from "./PromptFontPreview.tsx";
import { TerminalFontPreview } from "./TerminalFontPreview.tsx";
import { ThemeLibrary, type AppearanceThemeState } from "./ThemeLibrary.tsx";

export type { AppearanceThemeState } from "./ThemeLibrary.tsx";

const GLASS_DEFAULT = 80;
const IDENTIFICATION_LABELS = [
  ["artwork", "Artwork"],
  ["pill", "Version pill"],
  ["none", "None"],
] as const;
type IdentificationMode = (typeof IDENTIFICATION_LABELS)[number][0];

export interface AppearanceSettingsPanelProps {
  readonly searchTarget: SettingsSearchTarget;
  readonly themeState: AppearanceThemeState;
}

const platform = (): string => (typeof navigator === "undefined" ? "" : navigator.platform);

function createStageLabel(): () => string {
  const atoms = useAppAtoms();
  const config = createAtomValue(atoms.primaryServerConfigAtom);
  return () => resolveServerBackedAppStageLabel(config()?.environment.serverVersion ?? null, APP_STAGE_LABEL);
}

function GlassOpacityRow(props: { readonly value: number; readonly onChange: (value: number) => void }) {
  return (
    <SettingsRow
      {...describedSetting("setting-glass-opacity")}
      resetAction={props.value !== GLASS_DEFAULT ? <SettingResetButton label="glass opacity" onClick={() => props.onChange(GLASS_DEFAULT)} /> : null}
      control={
        <div class="flex items-center justify-end gap-3">
          <span class="w-10 text-right text-sm tabular-nums">{props.value}%</span>
          <input
            id="glass-opacity"
            type="range"
            aria-label="Glass opacity"
            min={40}
            max={100}
            step={5}
            value={props.value}
            class="settings-slider w-40 accent-primary"
            style={settingsSliderFill(props.value, 40, 100)}
            onInput={(event) => {
              const value = parseSliderValue(event.currentTarget.value, 40, 100);
              if (value !== null) props.onChange(value);
            }}
          />
        </div>
      }
    />
  );
}

function EnvironmentIdentificationRow(props: { readonly value: IdentificationMode; readonly onChange: (value: IdentificationMode) => void }) {
  const entry = describedSetting("environment-identification");
  return (
    <SettingsRow
      {...entry}
      resetAction={props.value !== "artwork" ? <SettingResetButton label="environment identification" onClick={() => props.onChange("artwork")} /> : null}
      control={
        <Select
          value={props.value}
          items={IDENTIFICATION_LABELS}
          onValueChange={(value) => {
            const mode = IDENTIFICATION_LABELS.find(([id]) => id === value)?.[0];
            if (mode) props.onChange(mode);
          }}
        >
          <SelectTrigger size="sm" class="w-40" aria-label={entry.title}>
            <SelectValue />
          </SelectTrigger>
          <SelectPopup>
            {IDENTIFICATION_LABELS.map(([id, label]) => (
              <SelectItem value={id}>{label}</SelectItem>
            ))}
          </SelectPopup>
        </Select>
      }
    />
  );
}

function SwitchRow(props: { readonly id: string; readonly switchLabel: string; readonly resetLabel: string; readonly value: boolean; readonly onChange: (value: boolean) => void }) {
  return (
    <SettingsRow
      {...describedSetting(props.id)}
      resetAction={!props.value ? <SettingResetButton label={props.resetLabel} onClick={() => props.onChange(true)} /> : null}
      control={<Switch checked={props.value} onCheckedChange={props.onChange} aria-label={props.switchLabel} />}
    />
  );
}

export function AppearanceSettingsPanel(props: AppearanceSettingsPanelProps) {
  const settings = createPrimarySettings();
  const update = createPrimarySettingsUpdater();
  const set = (patch: Partial<UnifiedSettings>) => update(patch);
  const stage = createStageLabel();
  const showIdentification = () => ["dev", "nightly"].includes(stage().trim().toLowerCase());
  const isMac = isMacPlatform(platform());
  const advanced = () => settings().typographyAdvanced;

  // A search for a row that exists only in the Advanced view opens that view once per new target.
  const latch = createAdvancedTargetLatch(isMac);
  createEffect(
    on(
      () => props.searchTarget.targetId,
      (targetId) => {
        if (latch(targetId) && !advanced()) set({ typographyAdvanced: true });
      },
    ),
  );

  // The face each default stack really draws with, measured once the page's own faces have loaded (before that
  // the measurement would name the system face they fall back to).
  const measureDefaults = () => ({
    sans: resolveDefaultFamilyLabel(DEFAULT_SANS_FONT_STACK) ?? "System default",
    code: resolveDefaultFamilyLabel(DEFAULT_CODE_FONT_STACK) ?? "System monospace",
  });
  const [defaults, setDefaults] = createSignal(measureDefaults());
  void document.fonts?.ready.then(() => setDefaults(measureDefaults()));
  const defaultSans = () => defaults().sans;
  const defaultCode = () => defaults().code;
  const promptDefault = createMemo(() => settings().fontFamilySans.trim() || defaultSans());
  const entry = (id: string) => searchableSetting(id);
  const terminalPreview = (advancedView: boolean) => (
    <TerminalFontPreview
      family={resolveTerminalFontPreference({ advanced: advancedView, code: settings().fontFamilyCode, terminal: settings().fontFamilyTerminal })}
      size={settings().fontSizeTerminal}
      preference={props.themeState.theme()}
      appearance={props.themeState.resolvedTheme()}
    />
  );

  return (
    <SettingsSearchTargetProvider target={props.searchTarget}>
      <div class="flex flex-col gap-8">
        <SettingsSection id="appearance" title="Appearance">
          <div id={entry("theme").id}>
            <ThemeLibrary state={props.themeState} />
          </div>
          <GlassOpacityRow value={settings().glassOpacity} onChange={(glassOpacity) => set({ glassOpacity })} />
          <Show when={showIdentification()}>
            <EnvironmentIdentificationRow value={settings().environmentIdentificationMode as IdentificationMode} onChange={(environmentIdentificationMode) => set({ environmentIdentificationMode })} />
          </Show>
        </SettingsSection>
        <SettingsSection
          title="Typography"
          headerAction={
            <label class="flex items-center gap-2 text-sm text-muted-foreground">
              Advanced
              <Switch checked={advanced()} onCheckedChange={(typographyAdvanced) => set({ typographyAdvanced })} aria-label="Show advanced typography settings" />
            </label>
          }
        >
          <FontFamilySettingsRow
            {...describedSetting("interface-font")}
            defaultLabel={defaultSans()}
            value={settings().fontFamilySans}
            onChange={(fontFamilySans) => set({ fontFamilySans })}
            requireMonospace={false}
            size={{ label: "Interface font size", min: 12, max: 20, value: settings().fontSizeInterface, onChange: (fontSizeInterface) => set({ fontSizeInterface }) }}
            preview={
              <Show when={!advanced()}>
                <PromptFontPreview />
              </Show>
            }
          />
          <Show when={advanced()}>
            <FontFamilySettingsRow
              {...describedSetting("prompt-font")}
              defaultLabel={promptDefault()}
              value={settings().fontFamilyComposer}
              onChange={(fontFamilyComposer) => set({ fontFamilyComposer })}
              requireMonospace={false}
              size={{ label: "Prompt font size", min: 12, max: 20, value: settings().fontSizePrompt, onChange: (fontSizePrompt) => set({ fontSizePrompt }) }}
              preview={<PromptFontPreview />}
            />
          </Show>
          <FontFamilySettingsRow
            id={entry("code-font").id}
            title={advanced() ? entry("code-font").title : "Monospace font"}
            description={advanced() ? "Code blocks, diffs, and file previews." : "Code blocks, diffs, file previews, and the terminal."}
            defaultLabel={defaultCode()}
            value={settings().fontFamilyCode}
            onChange={(fontFamilyCode) => set({ fontFamilyCode })}
            requireMonospace
            size={{ label: "Code font size", min: 10, max: 18, value: settings().fontSizeCode, onChange: (fontSizeCode) => set({ fontSizeCode }) }}
            preview={
              <div class="flex flex-col gap-3">
                <CodeFontPreview />
                <Show when={!advanced()}>{terminalPreview(false)}</Show>
              </div>
            }
          />
          <Show when={advanced()}>
            <FontFamilySettingsRow
              {...describedSetting("terminal-font")}
              defaultLabel={defaultCode()}
              value={settings().fontFamilyTerminal}
              onChange={(fontFamilyTerminal) => set({ fontFamilyTerminal })}
              requireMonospace
              size={{ label: "Terminal font size", min: 8, max: 20, value: settings().fontSizeTerminal, onChange: (fontSizeTerminal) => set({ fontSizeTerminal }) }}
              preview={terminalPreview(true)}
            />
            <Show when={isMac}>
              <SwitchRow
                id="font-smoothing"
                switchLabel="Font smoothing"
                resetLabel="font smoothing"
                value={settings().fontSmoothing}
                onChange={(fontSmoothing) => set({ fontSmoothing })}
              />
            </Show>
          </Show>
          <SwitchRow
            id="word-wrap"
            switchLabel="Wrap code, tables, diffs, and file previews by default"
            resetLabel="word wrapping"
            value={settings().wordWrap}
            onChange={(wordWrap) => set({ wordWrap })}
          />
        </SettingsSection>
      </div>
    </SettingsSearchTargetProvider>
  );
}
