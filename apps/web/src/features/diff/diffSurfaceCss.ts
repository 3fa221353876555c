// The diff view's surfaces in the application's code colours, and the panel's own layer on top: sticky 32 px file
// headers in the sans-serif font, 24 px hunk separators, clickable titles, tinted selected lines.
//
// A separator shows the count of hidden lines between two thin rules, and the whole bar expands them: the renderer's
// own expand buttons are hidden and the count's element (the one the renderer expands on when clicked) is stretched
// over the bar, the rules being its own pseudo-elements.

export const DIFF_SURFACE_THEME_UNSAFE_CSS = `
:host {
  --diffs-font-family: var(--font-mono, ui-monospace, monospace);
  --diffs-header-font-family: var(--font-sans, ui-sans-serif, system-ui);
  --diffs-bg: var(--code-background, var(--background));
  --diffs-bg-context: color-mix(in srgb, var(--code-background, var(--background)) 97%, var(--foreground));
  --diffs-bg-hover: color-mix(in srgb, var(--code-background, var(--background)) 94%, var(--foreground));
  --diffs-bg-separator: color-mix(in srgb, var(--code-background, var(--background)) 95%, var(--foreground));
  --diffs-bg-buffer: color-mix(in srgb, var(--code-background, var(--background)) 90%, var(--foreground));
}
`;

export const DIFF_PANEL_UNSAFE_CSS = `${DIFF_SURFACE_THEME_UNSAFE_CSS}
[data-diffs-header] {
  position: sticky;
  top: 0;
  z-index: 2;
  height: 32px;
  font-family: var(--diffs-header-font-family);
  font-size: 12px;
}
[data-title] { cursor: pointer; }
[data-title]:hover { text-decoration: underline; }
[data-separator] { min-height: 24px; }
[data-separator='line-info'] { height: 24px; }
[data-separator='line-info'] [data-expand-button] { display: none !important; }
[data-separator='line-info'] [data-separator-wrapper] { grid-template-columns: 100% !important; grid-template-rows: 100% !important; }
[data-separator='line-info'] [data-separator-content] {
  grid-area: 1 / 1 / -1 / -1 !important;
  min-width: 0 !important;
  padding: 0;
  border-radius: 6px !important;
  text-decoration: none !important;
}
[data-separator='line-info'] [data-unmodified-lines] {
  flex: 1;
  align-self: stretch;
  display: flex;
  align-items: center;
  gap: 1ch;
  padding: 0 1ch;
  font-size: 11px;
  cursor: pointer;
}
[data-separator='line-info'] [data-unmodified-lines]::before,
[data-separator='line-info'] [data-unmodified-lines]::after {
  content: "";
  flex: 1;
  height: 1px;
  background-color: currentColor;
  opacity: 0.35;
}
[data-separator='line-info'] [data-unmodified-lines]:hover { color: var(--diffs-fg, currentColor); }
[data-selected-line] { background-color: color-mix(in srgb, var(--diffs-modified-base, #d97706) 18%, transparent); }
[data-column-number][data-selected-line] { box-shadow: inset 4px 0 0 var(--diffs-modified-base, #d97706); }
/* a changed line's own bar gives way to the pick's */
[data-column-number][data-selected-line]::before { background-image: none !important; background-color: var(--diffs-modified-base, #d97706) !important; }
`;
