// The settings pages the frame loads on first visit, each handed the shell services it needs (the theme store, the
// home environment, the preferred editor).
import type { Component, ComponentProps } from "solid-js";
import { createAtomValue } from "../lib/atomRegistry.tsx";
import { useAppAtoms } from "../state/appAtomsContext.tsx";
import { lazyChunk } from "../ui/boundary/lazyChunk.ts";
import { createThemeState } from "../app/shellHosts.tsx";
import { createOpenInPreferredEditor } from "../features/thread/createOpenInPreferredEditor.ts";
import type { SettingsPageProps, SettingsPages } from "../features/settings/SettingsFrame.tsx";
import type { AppearanceSettingsPanel } from "../features/settings/appearance/AppearanceSettingsPanel.tsx";
import type { KeybindingsSettingsPanel, OpenFileOutcome } from "../features/settings/keybindings/KeybindingsSettingsPanel.tsx";

const AppearancePanel = lazyChunk<ComponentProps<typeof AppearanceSettingsPanel>>(() =>
  import("../features/settings/appearance/AppearanceSettingsPanel.tsx").then((module) => ({ default: module.AppearanceSettingsPanel })),
);
const KeybindingsPanel = lazyChunk<ComponentProps<typeof KeybindingsSettingsPanel>>(() =>
  import("../features/settings/keybindings/KeybindingsSettingsPanel.tsx").then((module) => ({ default: module.KeybindingsSettingsPanel })),
);

const AppearancePage: Component<SettingsPageProps> = (props) => <AppearancePanel searchTarget={props.searchTarget} themeState={createThemeState()} />;

const KeybindingsPage: Component<SettingsPageProps> = (props) => {
  const atoms = useAppAtoms();
  // the desktop's own server, or in a browser the server it was paired with
  const environmentId = createAtomValue(atoms.homeEnvironmentIdAtom);
  const open = createOpenInPreferredEditor(environmentId);
  const openInPreferredEditor = async (path: string): Promise<OpenFileOutcome> => {
    try {
      await open(path);
      return { kind: "success" };
    } catch (error) {
      return { kind: "failure", message: error instanceof Error ? error.message : undefined };
    }
  };
  return <KeybindingsPanel searchTarget={props.searchTarget} environmentId={environmentId()} openInPreferredEditor={openInPreferredEditor} />;
};

export const SETTINGS_PAGES: SettingsPages = {
  general: lazyChunk(() => import("../features/settings/general/GeneralSettingsPage.tsx")),
  appearance: AppearancePage,
  keybindings: KeybindingsPage,
  providers: lazyChunk(() => import("../features/settings/providers/ProviderSettingsPage.tsx")),
  connections: lazyChunk(() => import("../features/settings/connections/ConnectionsSettingsPage.tsx")),
  qlix: lazyChunk(() => import("../features/settings/qlix/QlixSettingsPanel.tsx")),
  sync: lazyChunk(() => import("../features/settings/account/accountSettingsPages.tsx").then((module) => ({ default: module.SyncSettingsPage }))),
  api: lazyChunk(() => import("../features/settings/account/accountSettingsPages.tsx").then((module) => ({ default: module.ApiKeysSettingsPage }))),
  beta: lazyChunk(() => import("../features/settings/account/BetaSettingsPanel.tsx")),
};
