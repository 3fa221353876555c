// Settings, Beta: auto-settle of inactive threads, kept in the client settings of this device. The days field keeps a
// draft so it can be emptied while editing; only a whole number of days in range is written.
import { createEffect, createSignal, on, Show } from "solid-js";
import { Input } from "../../../ui/controls/input.tsx";
import { Switch } from "../../../ui/controls/switch.tsx";
import { createClientSetting, updateClientSettings } from "../../../state/settingsAccessors.ts";
import { describedSetting } from "../layout/settingsCatalog.ts";
import { SettingsSearchTargetProvider, type SettingsSearchTarget } from "../layout/searchTarget.tsx";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { SettingsSection } from "../layout/SettingsSection.tsx";

export const AUTO_SETTLE_DEFAULT_DAYS = 3;
export const AUTO_SETTLE_MIN_DAYS = 1;
export const AUTO_SETTLE_MAX_DAYS = 90;

/** The days a draft stands for, or null when the text is not a whole number of days in range. */
export const parseAutoSettleDays = (text: string): number | null => {
  if (!/^\s*\d+\s*$/u.test(text)) return null;
  const days = Number(text);
  return Number.isInteger(days) && days >= AUTO_SETTLE_MIN_DAYS && days <= AUTO_SETTLE_MAX_DAYS ? days : null;
};

export function BetaSettingsPanel(props: { readonly searchTarget: SettingsSearchTarget }) {
  const days = createClientSetting((settings) => settings.sidebarAutoSettleAfterDays);
  const [draft, setDraft] = createSignal("");
  createEffect(on(days, (value) => setDraft(value === null ? "" : String(value))));
  const daysRow = describedSetting("auto-settle-days");
  return (
    <SettingsSearchTargetProvider target={props.searchTarget}>
      <SettingsSection title="Beta features">
        <SettingsRow
          {...describedSetting("auto-settle-inactive-threads")}
          control={
            <Switch
              checked={days() !== null}
              onCheckedChange={(checked) => updateClientSettings({ sidebarAutoSettleAfterDays: checked ? AUTO_SETTLE_DEFAULT_DAYS : null })}
              aria-label="Auto-settle inactive threads"
            />
          }
        />
        <Show when={days() !== null}>
          <SettingsRow
            {...daysRow}
            control={
              <Input
                type="number"
                min={AUTO_SETTLE_MIN_DAYS}
                max={AUTO_SETTLE_MAX_DAYS}
                class="w-24"
                aria-label={daysRow.title}
                value={draft()}
                onInput={(event) => {
                  const text = event.currentTarget.value;
                  setDraft(text);
                  const parsed = parseAutoSettleDays(text);
                  if (parsed !== null && parsed !== days()) updateClientSettings({ sidebarAutoSettleAfterDays: parsed });
                }}
                onBlur={(event) => {
                  const stored = days();
                  const text = stored === null ? "" : String(stored);
                  setDraft(text);
                  event.currentTarget.value = text;
                }}
              />
            }
          />
        </Show>
      </SettingsSection>
    </SettingsSearchTargetProvider>
  );
}

export default function BetaSettingsPage(props: { readonly searchTarget: SettingsSearchTarget }) {
  return <BetaSettingsPanel searchTarget={props.searchTarget} />;
}
