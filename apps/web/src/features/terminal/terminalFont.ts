// The terminal's font from the appearance settings: the terminal family with advanced typography, else the code
// family (empty: the surface's default), and the terminal size.
import type { Accessor } from "solid-js";
import { createClientSetting } from "../../state/settingsAccessors.ts";
import { resolveTerminalFontPreference } from "../../state/theme/appearanceFonts.ts";

export interface TerminalFontSettings {
  readonly typographyAdvanced: boolean;
  readonly fontFamilyCode: string;
  readonly fontFamilyTerminal: string;
  readonly fontSizeTerminal: number;
}

export const terminalFontFromSettings = (settings: TerminalFontSettings): { readonly family: string; readonly size: number } => ({
  family: resolveTerminalFontPreference({ advanced: settings.typographyAdvanced, code: settings.fontFamilyCode, terminal: settings.fontFamilyTerminal }),
  size: settings.fontSizeTerminal,
});

/** The settings' terminal font, changing only when the family or the size does. */
export function createTerminalFontSetting(): Accessor<{ readonly family: string; readonly size: number }> {
  return createClientSetting(
    (settings) => terminalFontFromSettings(settings),
    (a, b) => a.family === b.family && a.size === b.size,
  );
}
