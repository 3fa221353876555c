// When the composer's footer and primary actions switch to their compact forms, by the form's inner width. A footer
// that holds a question's answer controls needs more room than an ordinary one.

export const COMPOSER_FOOTER_COMPACT_BREAKPOINT_PX = 620;
export const COMPOSER_FOOTER_WIDE_ACTIONS_COMPACT_BREAKPOINT_PX = 780;
export const COMPOSER_PRIMARY_ACTIONS_COMPACT_BREAKPOINT_PX = 780;

export function shouldUseCompactComposerFooter(width: number | null, options: { readonly hasWideActions: boolean }): boolean {
  if (width === null) return false;
  return width < (options.hasWideActions ? COMPOSER_FOOTER_WIDE_ACTIONS_COMPACT_BREAKPOINT_PX : COMPOSER_FOOTER_COMPACT_BREAKPOINT_PX);
}

export function shouldUseCompactComposerPrimaryActions(width: number | null, options: { readonly hasWideActions: boolean }): boolean {
  if (!options.hasWideActions || width === null) return false;
  return width < COMPOSER_PRIMARY_ACTIONS_COMPACT_BREAKPOINT_PX;
}

/** Both flags at once: the primary actions only compact together with the footer. */
export function measureComposerFooterLayout(width: number | null, hasWideActions: boolean): { readonly footerCompact: boolean; readonly primaryActionsCompact: boolean } {
  const footerCompact = shouldUseCompactComposerFooter(width, { hasWideActions });
  return { footerCompact, primaryActionsCompact: footerCompact && shouldUseCompactComposerPrimaryActions(width, { hasWideActions }) };
}
