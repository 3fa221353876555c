// File icons by kind of file: a small sprite of our own symbols (code, Markdown, data and config, image, lock,
// text, a plain page, and a few named project files), each drawn in one colour that depends on the file's token
// (its language or family), so TypeScript and Python share the code symbol in their own colours.

export interface RavuviIcon {
  /** The sprite symbol's id, for `<use href="#…">`. */
  readonly name: string;
  /** The family whose colour the icon takes; "default" when the name says nothing specific. */
  readonly token: string;
}

export const FILE_ICON_SPRITE_ID = "kavricode-ravuvi-file-icon-sprite";

const PAGE = "M4 1.5h5.2L12.5 4.8v9.7H4z M9 1.5v3.5h3.5";
// Each symbol: a page outline (or a shape of its own) and a mark, stroked in the icon's colour.
const SYMBOLS: Readonly<Record<string, string>> = {
  file: `<path d="${PAGE}"/>`,
  code: `<path d="${PAGE}" opacity=".55"/><path d="M6.8 8.2 5.3 9.7l1.5 1.5M9.7 8.2l1.5 1.5-1.5 1.5"/>`,
  markdown: `<rect x="1.5" y="3.5" width="13" height="9" rx="1.5"/><path d="M4 10.5v-4l1.75 2 1.75-2v4M11 6.5v4m-1.5-1.5L11 10.5l1.5-1.5"/>`,
  data: `<path d="M6 3.5c-1.5 0-1.5 1-1.5 2v1c0 1-.5 1.5-1.5 1.5 1 0 1.5.5 1.5 1.5v1c0 1 0 2 1.5 2M10 3.5c1.5 0 1.5 1 1.5 2v1c0 1 .5 1.5 1.5 1.5-1 0-1.5.5-1.5 1.5v1c0 1 0 2-1.5 2"/>`,
  image: `<rect x="1.5" y="2.5" width="13" height="11" rx="1.5"/><circle cx="5.5" cy="6" r="1.2"/><path d="m2 12 4-4 3 3 2-2 3.5 3.5"/>`,
  lock: `<rect x="3" y="7" width="10" height="7.5" rx="1.5"/><path d="M5.5 7V5a2.5 2.5 0 0 1 5 0v2M8 10v2"/>`,
  text: `<path d="${PAGE}" opacity=".55"/><path d="M6 8h4.5M6 10h4.5M6 12h3"/>`,
  package: `<path d="m8 1.5 6 3v7l-6 3-6-3v-7z M2 4.5l6 3 6-3M8 7.5v7"/>`,
  agent: `<path d="${PAGE}" opacity=".55"/><path d="M8.25 7.5v4.5M6 8.6l4.5 2.3M10.5 8.6 6 10.9"/>`,
  readme: `<path d="${PAGE}" opacity=".55"/><path d="M8.25 9v3M8.25 7.3v.2"/>`,
  settings: `<path d="${PAGE}" opacity=".55"/><circle cx="8.25" cy="9.75" r="1.4"/><path d="M8.25 7v.8M8.25 11.7v.8M5.5 9.75h.8M10.2 9.75h.8"/>`,
};

const symbolId = (symbol: string) => `kavri-file-icon-${symbol}`;
const icon = (symbol: string, token: string): RavuviIcon => ({ name: symbolId(symbol), token });

// Project files known by their exact (lower-case) name.
const BY_NAME: Readonly<Record<string, RavuviIcon>> = {
  "package.json": icon("package", "npm"),
  "tsconfig.json": icon("settings", "typescript"),
  "agents.md": icon("agent", "claude"),
  "claude.md": icon("agent", "claude"),
  "readme.md": icon("readme", "markdown"),
  "pnpm-lock.yaml": icon("package", "yml"),
  "pnpm-workspace.yaml": icon("package", "yml"),
  "package-lock.json": icon("lock", "npm"),
  "yarn.lock": icon("lock", "default"),
  "cargo.lock": icon("lock", "rust"),
  dockerfile: icon("code", "docker"),
  makefile: icon("settings", "default"),
  ".gitignore": icon("settings", "git"),
  ".gitattributes": icon("settings", "git"),
  ".env": icon("settings", "default"),
};

const family = (symbol: string, token: string, extensions: string) => extensions.split(" ").map((extension) => [extension, icon(symbol, token)] as const);

const BY_EXTENSION = new Map<string, RavuviIcon>([
  ...family("code", "typescript", "ts mts cts"),
  ...family("code", "react", "tsx jsx"),
  ...family("code", "javascript", "js mjs cjs"),
  ...family("code", "python", "py pyi"),
  ...family("code", "rust", "rs"),
  ...family("code", "go", "go"),
  ...family("code", "c", "c h"),
  ...family("code", "cpp", "cc cpp cxx hpp hh"),
  ...family("code", "ruby", "rb"),
  ...family("code", "swift", "swift"),
  ...family("code", "zig", "zig"),
  ...family("code", "bash", "sh bash zsh fish"),
  ...family("code", "html", "html htm"),
  ...family("code", "css", "css"),
  ...family("code", "sass", "scss sass"),
  ...family("code", "vue", "vue"),
  ...family("code", "svelte", "svelte"),
  ...family("code", "astro", "astro"),
  ...family("code", "graphql", "graphql gql"),
  ...family("code", "terraform", "tf hcl"),
  ...family("code", "wasm", "wasm wat"),
  ...family("code", "database", "sql"),
  ...family("markdown", "markdown", "md mdx markdown"),
  ...family("data", "json", "json jsonc json5"),
  ...family("data", "yml", "yaml yml"),
  ...family("data", "default", "toml ini conf cfg xml"),
  ...family("image", "image", "png jpg jpeg gif webp avif bmp ico"),
  ...family("image", "svg", "svg"),
  ...family("lock", "default", "lock lockb"),
  ...family("text", "text", "txt log"),
  ...family("data", "table", "csv tsv"),
]);

const DEFAULT_ICON = icon("file", "default");

export const basenameOfPath = (path: string): string => {
  const normalised = path.replace(/\\/g, "/").replace(/\/+$/, "");
  return normalised.slice(normalised.lastIndexOf("/") + 1);
};

/** The icon of a file; directories get none (their views draw a folder of their own). */
export function resolveRavuviIconForEntry(path: string, kind: "file" | "directory"): RavuviIcon | null {
  if (kind === "directory") return null;
  const name = basenameOfPath(path).toLowerCase();
  const named = BY_NAME[name] ?? (name.startsWith(".env.") ? BY_NAME[".env"] : undefined);
  if (named) return named;
  const dot = name.lastIndexOf(".");
  return (dot >= 0 && BY_EXTENSION.get(name.slice(dot + 1))) || DEFAULT_ICON;
}

export const hasSpecificRavuviIconForFileName = (name: string): boolean => resolveRavuviIconForEntry(name, "file")?.token !== "default";

/** The sprite's markup: one symbol per shape, 16 px, stroked in the colour the icon is drawn in. */
export function fileIconSpriteMarkup(): string {
  const symbols = Object.entries(SYMBOLS).map(
    ([symbol, body]) =>
      `<symbol id="${symbolId(symbol)}" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.2" stroke-linecap="round" stroke-linejoin="round">${body}</symbol>`,
  );
  return `<svg xmlns="http://www.w3.org/2000/svg" width="0" height="0" aria-hidden="true">${symbols.join("")}</svg>`;
}

/** Puts the sprite at the start of the page body once per document. */
export function ensureRavuviIconSprite(doc: Document = document): void {
  if (doc.getElementById(FILE_ICON_SPRITE_ID)) return;
  const host = doc.createElement("div");
  host.id = FILE_ICON_SPRITE_ID;
  host.setAttribute("aria-hidden", "true");
  host.style.cssText = "position:absolute;width:0;height:0;overflow:hidden";
  host.innerHTML = fileIconSpriteMarkup();
  doc.body.prepend(host);
}
