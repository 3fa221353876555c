// The diff view's surfaces in the application's code colours, and the panel's own layer on top: sticky 32 px file
// headers in the sans-serif font, 24 px hunk separators, clickable titles, tinted selected lines.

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
[data-selected-line] { background-color: color-mix(in srgb, var(--diffs-modified-base, #d97706) 18%, transparent); }
[data-selected-line] [data-column-number] { box-shadow: inset 4px 0 0 var(--diffs-modified-base, #d97706); }
`;
