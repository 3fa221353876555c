// The terminal's font from the appearance settings: the terminal family with advanced typography, else the code
// family (empty: the surface's default), and the terminal size.
import type { Accessor } from "solid-js";
import { createClientSetting } from "../../state/settingsAccessors.ts";

export interface TerminalFontSettings {
  readonly typographyAdvanced: boolean;
  readonly fontFamilyCode: string;
  readonly fontFamilyTerminal: string;
  readonly fontSizeTerminal: number;
}

// Stand-in for the appearance settings' own rule (resolveTerminalFontPreference); the two agree by definition.
const resolveTerminalFamily = (input: { readonly advanced: boolean; readonly code: string; readonly terminal: string }): string =>
  input.advanced ? input.terminal : input.code;

export const terminalFontFromSettings = (settings: TerminalFontSettings): { readonly family: string; readonly size: number } => ({
  family: resolveTerminalFamily({ advanced: settings.typographyAdvanced, code: settings.fontFamilyCode, terminal: settings.fontFamilyTerminal }),
  size: settings.fontSizeTerminal,
});

/** The settings' terminal font, changing only when the family or the size does. */
export function createTerminalFontSetting(): Accessor<{ readonly family: string; readonly size: number }> {
  return createClientSetting(
    (settings) => terminalFontFromSettings(settings),
    (a, b) => a.family === b.family && a.size === b.size,
  );
}
