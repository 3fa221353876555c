// When the composer's footer and primary actions switch to their compact forms: by the form's inner width, and by
// whether the wide footer's controls fit at all. The breakpoints are a floor; what the footer holds (model name,
// traits, access mode, reload tools, the context meter) varies in width, so the wide form is also measured once
// drawn, and a footer whose controls would be clipped compacts instead. A footer that holds a question's answer
// controls needs more room than an ordinary one.

export const COMPOSER_FOOTER_COMPACT_BREAKPOINT_PX = 620;
export const COMPOSER_FOOTER_WIDE_ACTIONS_COMPACT_BREAKPOINT_PX = 780;
export const COMPOSER_PRIMARY_ACTIONS_COMPACT_BREAKPOINT_PX = 780;
/** Sub-pixel rounding in the measured widths; a shortfall this small clips nothing visible. */
const FIT_TOLERANCE_PX = 1;

export interface ComposerFooterLayout {
  readonly footerCompact: boolean;
  readonly primaryActionsCompact: boolean;
}

export function shouldUseCompactComposerFooter(width: number | null, options: { readonly hasWideActions: boolean }): boolean {
  if (width === null) return false;
  return width < (options.hasWideActions ? COMPOSER_FOOTER_WIDE_ACTIONS_COMPACT_BREAKPOINT_PX : COMPOSER_FOOTER_COMPACT_BREAKPOINT_PX);
}

export function shouldUseCompactComposerPrimaryActions(width: number | null, options: { readonly hasWideActions: boolean }): boolean {
  if (!options.hasWideActions || width === null) return false;
  return width < COMPOSER_PRIMARY_ACTIONS_COMPACT_BREAKPOINT_PX;
}

/**
 * The form width the wide footer needs, from one measurement of it drawn wide: the form's width then, plus what its
 * controls (both groups and the gap between them, at their natural widths) need beyond the room the footer had.
 */
export function wideComposerFooterMinWidth(measured: { readonly formWidth: number; readonly footerRoom: number; readonly controlsWidth: number }): number {
  return measured.formWidth + measured.controlsWidth - measured.footerRoom;
}

/**
 * Both flags at once: the primary actions only compact together with the footer. `wideMinWidth` is the last
 * measured need of the wide footer (null when not known), which compacts it above the breakpoint too.
 */
export function measureComposerFooterLayout(width: number | null, hasWideActions: boolean, wideMinWidth: number | null = null): ComposerFooterLayout {
  const tooNarrowForControls = width !== null && wideMinWidth !== null && width + FIT_TOLERANCE_PX < wideMinWidth;
  const footerCompact = shouldUseCompactComposerFooter(width, { hasWideActions }) || tooNarrowForControls;
  return { footerCompact, primaryActionsCompact: footerCompact && shouldUseCompactComposerPrimaryActions(width, { hasWideActions }) };
}
