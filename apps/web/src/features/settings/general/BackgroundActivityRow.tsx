// The General page's "Background activity" row: how often the server fetches from Git remotes and checks provider
// health, and when it pauses, as one of the named profiles (a custom profile set elsewhere is shown as such).
import type { BackgroundActivityProfile, UnifiedSettings } from "@kavri/contracts";
import { Show } from "solid-js";
import { Select, SelectItem, SelectPopup, SelectTrigger, SelectValue } from "../../../ui/popups/select.tsx";
import { searchableSetting } from "../layout/settingsCatalog.ts";
import { SettingResetButton } from "../layout/SettingsIconButton.tsx";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import {
  BACKGROUND_ACTIVITY_LABELS,
  backgroundActivityChoice,
  backgroundActivityPatch,
  describeServerBackgroundActivity,
  type BackgroundActivityChoice,
} from "./backgroundActivity.logic.ts";

const NAMED: ReadonlyArray<BackgroundActivityProfile> = ["balanced", "performance", "battery-saver"];

export function BackgroundActivityRow(props: { readonly settings: UnifiedSettings; readonly onChange: (patch: Partial<UnifiedSettings>) => void }) {
  const choice = () => backgroundActivityChoice(props.settings);
  const items = (): ReadonlyArray<readonly [BackgroundActivityChoice, string]> => [
    ...NAMED.map((profile) => [profile, BACKGROUND_ACTIVITY_LABELS[profile]] as const),
    ...(choice() === "custom" ? [["custom", BACKGROUND_ACTIVITY_LABELS.custom] as const] : []),
  ];
  const choose = (value: unknown) => {
    const profile = NAMED.find((named) => named === value);
    if (profile && profile !== choice()) props.onChange(backgroundActivityPatch(profile));
  };
  return (
    <SettingsRow
      {...searchableSetting("background-activity")}
      description={describeServerBackgroundActivity(props.settings)}
      resetAction={
        <Show when={choice() !== "balanced"}>
          <SettingResetButton label="background activity" onClick={() => props.onChange(backgroundActivityPatch("balanced"))} />
        </Show>
      }
      control={
        <Select value={choice()} items={items()} onValueChange={choose}>
          <SelectTrigger aria-label="Background activity" class="sm:w-44">
            <SelectValue />
          </SelectTrigger>
          <SelectPopup>
            {items().map(([value, label]) => (
              <SelectItem value={value} disabled={value === "custom"}>
                {label}
              </SelectItem>
            ))}
          </SelectPopup>
        </Select>
      }
    />
  );
}
