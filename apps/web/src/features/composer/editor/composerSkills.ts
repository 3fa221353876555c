// Skill labels and descriptions for chips, change signatures of the inputs that shape the editor document, and
// the skill-name split used for sent messages. The arrays come from immutable stores, so results are cached per
// array instance.
import type { ServerProviderSkill } from "@kavri/contracts";
import type { TerminalContextDraft } from "../drafts/composerDraftState.ts";

export interface ComposerSkillMetadata {
  readonly label: string;
  readonly description: string | null;
}

export function memoizeByArray<T, R>(compute: (items: readonly T[]) => R): (items: readonly T[]) => R {
  const cache = new WeakMap<readonly T[], R>();
  return (items) => {
    const cached = cache.get(items);
    if (cached !== undefined) return cached;
    const result = compute(items);
    cache.set(items, result);
    return result;
  };
}

/** The trimmed display name, else the name's words (split at whitespace, ":", "_" and "-") capitalised. */
export function formatProviderSkillDisplayName(skill: { readonly name: string; readonly displayName?: string | undefined }): string {
  const display = skill.displayName?.trim() ?? "";
  if (display.length > 0) return display;
  return skill.name
    .split(/[\s:_-]+/u)
    .filter((piece) => piece.length > 0)
    .map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1))
    .join(" ");
}

const nonEmptyTrimmed = (text: string | undefined): string | null => {
  const trimmed = text?.trim() ?? "";
  return trimmed.length > 0 ? trimmed : null;
};

export const skillMetadataByName = memoizeByArray(
  (skills: readonly ServerProviderSkill[]): ReadonlyMap<string, ComposerSkillMetadata> =>
    new Map(
      skills.map((skill) => [
        skill.name,
        { label: formatProviderSkillDisplayName(skill), description: nonEmptyTrimmed(skill.shortDescription) ?? nonEmptyTrimmed(skill.description) },
      ]),
    ),
);

export function resolveSkillMetadata(metadata: ReadonlyMap<string, ComposerSkillMetadata>, name: string): ComposerSkillMetadata {
  return metadata.get(name) ?? { label: formatProviderSkillDisplayName({ name }), description: null };
}

const FIELD = "\u001f";
const RECORD = "\u001e";

export const terminalContextsSignature = memoizeByArray((contexts: readonly TerminalContextDraft[]): string =>
  contexts
    .map((context) =>
      [context.id, context.threadId, context.terminalId, context.terminalLabel, context.lineStart, context.lineEnd, context.createdAt, context.text].join(FIELD),
    )
    .join(RECORD),
);

export const skillsSignature = memoizeByArray((skills: readonly ServerProviderSkill[]): string =>
  skills
    .map((skill) =>
      [skill.name, skill.displayName ?? "", skill.shortDescription ?? "", skill.description ?? "", skill.path, skill.scope ?? "", skill.enabled ? "1" : "0"].join(FIELD),
    )
    .join(RECORD),
);

export interface InlineSkill {
  readonly name: string;
  readonly displayName?: string | undefined;
}

export type SkillInlineSegment =
  | { readonly kind: "text"; readonly text: string }
  | { readonly kind: "skill"; readonly skill: InlineSkill; readonly rawText: string; readonly start: number };

// Unlike the composer's token grammar, the end of the text is enough after a name.
const SKILL_NAME = /(?<=^|\s)\$([A-Za-z][A-Za-z0-9:_-]*)(?=\s|$)/gu;

/** Splits a text at every name of a given skill; unknown names stay text. */
export function splitSkillInlineText(text: string, skills: readonly InlineSkill[]): SkillInlineSegment[] {
  const byName = new Map<string, InlineSkill>();
  for (const skill of skills) if (!byName.has(skill.name)) byName.set(skill.name, skill);
  const out: SkillInlineSegment[] = [];
  let position = 0;
  let matched = false;
  if (byName.size > 0 && text.includes("$")) {
    for (const match of text.matchAll(SKILL_NAME)) {
      const skill = byName.get(match[1]!);
      if (!skill) continue;
      matched = true;
      if (match.index > position) out.push({ kind: "text", text: text.slice(position, match.index) });
      out.push({ kind: "skill", skill, rawText: match[0], start: match.index });
      position = match.index + match[0].length;
    }
  }
  if (!matched) return [{ kind: "text", text }];
  if (position < text.length) out.push({ kind: "text", text: text.slice(position) });
  return out;
}
