// Skill labels and descriptions for chips, and change signatures of the inputs that shape the editor document. The
// arrays come from immutable stores, so results are cached per array instance.
import type { ServerProviderSkill } from "@kavri/contracts";
import type { TerminalContextDraft } from "../drafts/composerDraftState.ts";
import { formatProviderSkillDisplayName } from "../../markdown/index.ts";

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
