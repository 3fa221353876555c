// One shared syntax highlighter (fine-grained bundle, JavaScript regex engine, no WebAssembly and no network):
// grammars load on demand, one request per language, and every caller of a language shares that request.
import type { HighlighterCore, LanguageRegistration } from "shiki/core";
import { loadRavuviThemes } from "./syntaxThemes.ts";

type GrammarModule = { default: LanguageRegistration[] };

// The bundled grammars. Each is its own chunk, fetched from the application's own files on first use.
const GRAMMARS: Readonly<Record<string, () => Promise<GrammarModule>>> = {
  astro: () => import("shiki/langs/astro.mjs"),
  bat: () => import("shiki/langs/bat.mjs"),
  c: () => import("shiki/langs/c.mjs"),
  clojure: () => import("shiki/langs/clojure.mjs"),
  cmake: () => import("shiki/langs/cmake.mjs"),
  cpp: () => import("shiki/langs/cpp.mjs"),
  csharp: () => import("shiki/langs/csharp.mjs"),
  css: () => import("shiki/langs/css.mjs"),
  dart: () => import("shiki/langs/dart.mjs"),
  diff: () => import("shiki/langs/diff.mjs"),
  docker: () => import("shiki/langs/docker.mjs"),
  elixir: () => import("shiki/langs/elixir.mjs"),
  erlang: () => import("shiki/langs/erlang.mjs"),
  fish: () => import("shiki/langs/fish.mjs"),
  go: () => import("shiki/langs/go.mjs"),
  graphql: () => import("shiki/langs/graphql.mjs"),
  groovy: () => import("shiki/langs/groovy.mjs"),
  haskell: () => import("shiki/langs/haskell.mjs"),
  hcl: () => import("shiki/langs/hcl.mjs"),
  html: () => import("shiki/langs/html.mjs"),
  ini: () => import("shiki/langs/ini.mjs"),
  java: () => import("shiki/langs/java.mjs"),
  javascript: () => import("shiki/langs/javascript.mjs"),
  json: () => import("shiki/langs/json.mjs"),
  json5: () => import("shiki/langs/json5.mjs"),
  jsonc: () => import("shiki/langs/jsonc.mjs"),
  jsx: () => import("shiki/langs/jsx.mjs"),
  julia: () => import("shiki/langs/julia.mjs"),
  kotlin: () => import("shiki/langs/kotlin.mjs"),
  latex: () => import("shiki/langs/latex.mjs"),
  less: () => import("shiki/langs/less.mjs"),
  lua: () => import("shiki/langs/lua.mjs"),
  makefile: () => import("shiki/langs/makefile.mjs"),
  markdown: () => import("shiki/langs/markdown.mjs"),
  nginx: () => import("shiki/langs/nginx.mjs"),
  nix: () => import("shiki/langs/nix.mjs"),
  "objective-c": () => import("shiki/langs/objective-c.mjs"),
  ocaml: () => import("shiki/langs/ocaml.mjs"),
  perl: () => import("shiki/langs/perl.mjs"),
  php: () => import("shiki/langs/php.mjs"),
  powershell: () => import("shiki/langs/powershell.mjs"),
  prisma: () => import("shiki/langs/prisma.mjs"),
  proto: () => import("shiki/langs/proto.mjs"),
  python: () => import("shiki/langs/python.mjs"),
  r: () => import("shiki/langs/r.mjs"),
  ruby: () => import("shiki/langs/ruby.mjs"),
  rust: () => import("shiki/langs/rust.mjs"),
  scala: () => import("shiki/langs/scala.mjs"),
  scss: () => import("shiki/langs/scss.mjs"),
  shellscript: () => import("shiki/langs/shellscript.mjs"),
  shellsession: () => import("shiki/langs/shellsession.mjs"),
  sql: () => import("shiki/langs/sql.mjs"),
  svelte: () => import("shiki/langs/svelte.mjs"),
  swift: () => import("shiki/langs/swift.mjs"),
  terraform: () => import("shiki/langs/terraform.mjs"),
  toml: () => import("shiki/langs/toml.mjs"),
  tsx: () => import("shiki/langs/tsx.mjs"),
  typescript: () => import("shiki/langs/typescript.mjs"),
  vim: () => import("shiki/langs/vim.mjs"),
  vue: () => import("shiki/langs/vue.mjs"),
  xml: () => import("shiki/langs/xml.mjs"),
  yaml: () => import("shiki/langs/yaml.mjs"),
  zig: () => import("shiki/langs/zig.mjs"),
};

const ALIASES: Readonly<Record<string, string>> = {
  bash: "shellscript", sh: "shellscript", shell: "shellscript", zsh: "shellscript", console: "shellsession",
  "shell-session": "shellsession", ts: "typescript", mts: "typescript", cts: "typescript", js: "javascript",
  mjs: "javascript", cjs: "javascript", py: "python", rb: "ruby", rs: "rust", yml: "yaml", md: "markdown",
  kt: "kotlin", kts: "kotlin", cs: "csharp", "c#": "csharp", "c++": "cpp", cc: "cpp", cxx: "cpp", hpp: "cpp",
  h: "c", golang: "go", dockerfile: "docker", make: "makefile", mk: "makefile", htm: "html", svg: "xml",
  ps1: "powershell", ps: "powershell", tf: "terraform", objc: "objective-c", ex: "elixir", exs: "elixir",
  erl: "erlang", hs: "haskell", pl: "perl", protobuf: "proto", properties: "ini", patch: "diff", gql: "graphql",
  tex: "latex", jl: "julia", clj: "clojure", ml: "ocaml", bat: "bat", cmd: "bat", batch: "bat", toml: "toml",
};

/** The plain-text pseudo-language every highlighter understands. */
export const PLAIN_TEXT_LANGUAGE = "text";

/** The bundled grammar id of a language name or alias, "text" for plain text, or null when not bundled. */
export function resolveBundledLanguage(language: string): string | null {
  const lower = language.trim().toLowerCase();
  if (lower === "" || lower === "text" || lower === "plaintext" || lower === "plain" || lower === "txt") return PLAIN_TEXT_LANGUAGE;
  if (Object.hasOwn(GRAMMARS, lower)) return lower;
  const alias = ALIASES[lower];
  return alias && Object.hasOwn(GRAMMARS, alias) ? alias : null;
}

export interface SyntaxHighlighter {
  /** The language the highlighter was loaded for ("text" when the requested one is not bundled). */
  readonly language: string;
  codeToHtml(code: string, options: { lang: string; theme: string }): string;
  /** The code's lines as coloured tokens (font style bits: 1 italic, 2 bold, 4 underline). */
  codeToTokens(code: string, options: { lang: string; theme: string }): ReadonlyArray<ReadonlyArray<HighlightedToken>>;
}

export interface HighlightedToken {
  readonly content: string;
  readonly color?: string | undefined;
  readonly fontStyle?: number | undefined;
}

let core: Promise<HighlighterCore> | undefined;
const requests = new Map<string, Promise<SyntaxHighlighter>>();

function loadCore(): Promise<HighlighterCore> {
  core ??= (async () => {
    const [{ createHighlighterCore }, { createJavaScriptRegexEngine }, themes] = await Promise.all([
      import("shiki/core"),
      import("shiki/engine/javascript"),
      loadRavuviThemes(),
    ]);
    // The expressions are written for the `u` flag alone: with the newer flags and modifiers the engine picks where it
    // finds them, WebKitGTK's web view (the desktop window) failed on grammar patterns that the engine then skips,
    // and a TypeScript line came out as one token.
    return createHighlighterCore({ themes, langs: [], engine: createJavaScriptRegexEngine({ forgiving: true, target: "ES2018" }) });
  })();
  // A core that failed to load is tried again next time.
  core.catch(() => {
    core = undefined;
  });
  return core;
}

/**
 * How long the highlighter works on one line before it gives up on the rest of it, which then keeps the colour it
 * had (a pathological line must not hold the thread). A loaded machine can reach it on an ordinary line.
 */
export const TOKENIZE_TIME_LIMIT_MS = 500;

function wrap(highlighter: HighlighterCore, language: string): SyntaxHighlighter {
  return {
    language,
    codeToHtml: (code, options) => {
      const lang = resolveBundledLanguage(options.lang) ?? PLAIN_TEXT_LANGUAGE;
      return highlighter.codeToHtml(code, { lang, theme: options.theme, tokenizeTimeLimit: TOKENIZE_TIME_LIMIT_MS });
    },
    codeToTokens: (code, options) => {
      const lang = resolveBundledLanguage(options.lang) ?? PLAIN_TEXT_LANGUAGE;
      return highlighter.codeToTokensBase(code, { lang, theme: options.theme });
    },
  };
}

/**
 * A highlighter with the language's grammar and both themes loaded. One request per language; a language that
 * is not bundled gets the plain-text highlighter; a grammar that failed to load is forgotten so a later call
 * tries again. Rejects only when even plain text cannot load.
 */
export function getSyntaxHighlighterPromise(language: string): Promise<SyntaxHighlighter> {
  const resolved = resolveBundledLanguage(language) ?? PLAIN_TEXT_LANGUAGE;
  const pending = requests.get(resolved);
  if (pending) return pending;
  const request = (async () => {
    const highlighter = await loadCore();
    if (resolved !== PLAIN_TEXT_LANGUAGE) {
      const load = GRAMMARS[resolved]!;
      const grammar = await load();
      await highlighter.loadLanguage(...grammar.default);
    }
    return wrap(highlighter, resolved);
  })();
  requests.set(resolved, request);
  request.catch(() => {
    if (requests.get(resolved) === request) requests.delete(resolved);
  });
  return request;
}

/** Highlighted HTML, and whether the time limit may have cut a line of it short (left partly in one colour). */
export interface HighlightedHtml {
  readonly html: string;
  readonly cut: boolean;
}

/**
 * Code as highlighted HTML, retried as plain text when its language fails (with a warning); null when even that
 * fails. The page and the highlighting worker both go through this, so they give the same HTML. A call that
 * outlasted the per-line limit may have had a line cut (the highlighter does not say which): it is marked `cut`,
 * so nobody keeps it as the code's colours. The limit is timed on the same clock, `Date.now`.
 */
export function highlightCodeToHtml(
  highlighter: Pick<SyntaxHighlighter, "codeToHtml">,
  code: string,
  language: string,
  themeName: string,
  warn: (message: string, detail: unknown) => void = (message, detail) => console.warn(message, detail),
): HighlightedHtml | null {
  const start = Date.now();
  const result = (html: string): HighlightedHtml => ({ html, cut: Date.now() - start > TOKENIZE_TIME_LIMIT_MS });
  try {
    return result(highlighter.codeToHtml(code, { lang: language, theme: themeName }));
  } catch (error) {
    warn(`Code highlighting failed for language "${language}", falling back to plain text.`, error instanceof Error ? error.message : error);
    try {
      return result(highlighter.codeToHtml(code, { lang: PLAIN_TEXT_LANGUAGE, theme: themeName }));
    } catch {
      return null;
    }
  }
}
