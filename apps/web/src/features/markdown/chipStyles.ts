// The inline chip look shared with the composer, the chrome actions of code cards and tables, and the file
// icon colours. The composer owns the chip classes; until it exists they live here.
import { buttonVariants } from "../../ui/controls/button.tsx";

/**
 * The kit's small ghost icon button, resolved once: code cards and tables draw plain buttons with it, since a
 * long reply holds hundreds of them and each kit button would resolve its classes again.
 */
export const CHROME_ACTION_CLASS = buttonVariants({ variant: "ghost", size: "icon-xs", className: "chat-markdown-chrome-action" });

export const CHAT_INLINE_CHIP_CLASS_NAME =
  "inline-flex max-w-full items-center gap-1 rounded-md border border-border/80 bg-secondary/60 px-1.5 py-px align-middle text-[12px] leading-[18px] font-medium text-foreground/90 no-underline";
export const CHAT_INLINE_CHIP_LABEL_CLASS_NAME = "min-w-0 truncate";
export const COMPOSER_INLINE_CHIP_ICON_CLASS_NAME = "size-[1.17em] shrink-0";
export const COMPOSER_INLINE_CHIP_LABEL_CLASS_NAME = "min-w-0 truncate select-none";
export const SKILL_CHIP_TONE_CLASS_NAME =
  "border-fuchsia-500/30 bg-fuchsia-500/10 text-fuchsia-700 dark:border-fuchsia-400/30 dark:bg-fuchsia-400/12 dark:text-fuchsia-300";

const FILE_ICON_COLOURS: ReadonlyArray<readonly [string, string, readonly string[]]> = [
  ["#a631be", "#d568ea", ["astro", "database", "vite"]],
  ["#d5a910", "#ffd452", ["babel", "browserslist", "javascript"]],
  ["#199f43", "#5ecc71", ["bash", "markdown", "svgo", "vue"]],
  ["#1a85d4", "#69b1ff", ["biome", "c", "cpp", "docker", "python", "typescript", "vscode", "webpack"]],
  ["#693acf", "#9d6afb", ["bootstrap", "css", "eslint", "terraform", "wasm"]],
  ["#594c5b", "#79697b", ["bun"]],
  ["#d47628", "#ffa359", ["claude", "html", "json", "rust", "svg", "swift", "zig", "zip"]],
  ["#84848a", "#adadb1", ["default", "nextjs", "stylelint", "text"]],
  ["#ff8c5b", "#d5512f", ["git"]],
  ["#1ca1c7", "#68cdf2", ["go", "oxc", "react", "tailwind"]],
  ["#d32a61", "#ff678d", ["graphql", "image", "sass"]],
  ["#17a5af", "#64d1db", ["mcp", "prettier", "table"]],
  ["#d52c36", "#ff6762", ["npm", "postcss", "ruby", "svelte", "yml"]],
];

const COLOUR_BY_TOKEN = new Map<string, readonly [string, string]>(
  FILE_ICON_COLOURS.flatMap(([light, dark, tokens]) => tokens.map((token) => [token, [light, dark] as const] as const)),
);

export function fileIconColor(token: string | null | undefined, theme: "light" | "dark"): string {
  const colours = COLOUR_BY_TOKEN.get(token ?? "default") ?? COLOUR_BY_TOKEN.get("default")!;
  return theme === "dark" ? colours[1] : colours[0];
}
