// The General page as the settings frame loads it: the panel with the desktop's update state (null in a browser).
import { createAtomValue } from "../../../lib/atomRegistry.tsx";
import { desktopUpdateStateAtom } from "../../../platform/connectionAtoms.ts";
import type { SettingsPageProps } from "../SettingsFrame.tsx";
import { GeneralSettingsPanel } from "./GeneralSettingsPanel.tsx";

export default function GeneralSettingsPage(props: SettingsPageProps) {
  const updateState = createAtomValue(desktopUpdateStateAtom);
  return <GeneralSettingsPanel searchTarget={props.searchTarget} updateState={updateState()} />;
}
