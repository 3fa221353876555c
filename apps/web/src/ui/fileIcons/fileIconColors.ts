// The colour each file-icon token is drawn in, for light and dark appearances.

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
