// The titlebar button of the General settings page: enabled while some restorable setting differs from its default.
import RotateCcwIcon from "lucide-solid/icons/rotate-ccw";
import { createMemo, createSignal, onCleanup } from "solid-js";
import { Button } from "../../ui/controls/button.tsx";
import { createPrimarySettings, createPrimarySettingsUpdater } from "../../state/settingsAccessors.ts";
import { getThemeSnapshot, subscribeToThemePreferenceChanges } from "../../state/theme/theme.ts";
import { changedSettingLabels, restoreSettingsDefaults } from "./settingsRestore.ts";

export function SettingsRestoreDefaultsButton(props: { readonly onRestored: () => void }) {
  const settings = createPrimarySettings();
  const updateSettings = createPrimarySettingsUpdater();
  const [theme, setTheme] = createSignal(getThemeSnapshot());
  onCleanup(subscribeToThemePreferenceChanges(() => setTheme(getThemeSnapshot())));
  const labels = createMemo(() => changedSettingLabels(settings(), theme()));
  const restore = async () => {
    if (await restoreSettingsDefaults({ labels: labels(), settings: settings(), renderTheme: theme().theme, updateSettings })) props.onRestored();
  };
  return (
    <Button variant="ghost" size="xs" disabled={labels().length === 0} onClick={() => void restore()}>
      <RotateCcwIcon />
      Restore defaults
    </Button>
  );
}
