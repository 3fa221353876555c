// Skill names in text: how a skill is named on a chip, and where a message names a known skill as "$name" (the
// chat Markdown shows those as chips; the composer labels its own skill chips the same way).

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
