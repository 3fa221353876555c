// The highlighting language of a file path: a few whole file names, else the extension; "text" when unknown.

const BY_EXTENSION: Readonly<Record<string, string>> = {
  ts: "typescript", mts: "typescript", cts: "typescript", tsx: "tsx", js: "javascript", mjs: "javascript", cjs: "javascript",
  jsx: "jsx", json: "json", jsonc: "jsonc", json5: "json5", rs: "rust", py: "python", go: "go", rb: "ruby", php: "php",
  java: "java", kt: "kotlin", kts: "kotlin", swift: "swift", c: "c", h: "c", cc: "cpp", cpp: "cpp", cxx: "cpp", hpp: "cpp",
  hh: "cpp", cs: "csharp", sh: "bash", bash: "bash", zsh: "bash", fish: "fish", ps1: "powershell", bat: "bat", cmd: "bat",
  toml: "toml", yaml: "yaml", yml: "yaml", ini: "ini", conf: "ini", md: "markdown", mdx: "mdx", html: "html", htm: "html",
  astro: "astro", vue: "vue", svelte: "svelte", css: "css", scss: "scss", less: "less", sql: "sql", graphql: "graphql",
  gql: "graphql", xml: "xml", svg: "xml", proto: "proto", lua: "lua", zig: "zig", dart: "dart", ex: "elixir", exs: "elixir",
  erl: "erlang", hs: "haskell", scala: "scala", clj: "clojure", el: "emacs-lisp", nix: "nix", tf: "terraform", hcl: "hcl",
  diff: "diff", patch: "diff", txt: "text", log: "text",
};

export const languageFromPath = (path: string | null | undefined): string => {
  if (!path) return "text";
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1).toLowerCase();
  if (name === "dockerfile" || name.startsWith("dockerfile.")) return "dockerfile";
  if (name === "makefile") return "makefile";
  if (name === "cargo.lock" || name === "cargo.toml") return "toml";
  if (name === ".gitignore" || name === ".env" || name.startsWith(".env.")) return "ini";
  const dot = name.lastIndexOf(".");
  const extension = dot < 0 ? "" : name.slice(dot + 1);
  return Object.hasOwn(BY_EXTENSION, extension) ? BY_EXTENSION[extension]! : "text";
};
