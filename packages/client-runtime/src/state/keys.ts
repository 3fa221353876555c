// Ids are unique only within one environment, so every client-side record and value key carries its environment.
// Keys join the two ids with U+0000, which no id contains; ids may contain ":", so keys are never split on it.
import type { OrchestrationProjectShell, OrchestrationThread, OrchestrationThreadShell } from "@kavri/contracts";
import { Data } from "effect";
import type { ScopedProjectRef, ScopedThreadRef } from "../connection/model.ts";

export type { ScopedProjectRef, ScopedThreadRef };

export type EnvironmentProject = OrchestrationProjectShell & { readonly environmentId: string };
export type EnvironmentThreadShell = OrchestrationThreadShell & { readonly environmentId: string };
export type EnvironmentThread = OrchestrationThread & { readonly environmentId: string };

export const scopeProject = (environmentId: string, project: OrchestrationProjectShell): EnvironmentProject => ({
  ...project,
  environmentId,
});
export const scopeThreadShell = (environmentId: string, thread: OrchestrationThreadShell): EnvironmentThreadShell => ({
  ...thread,
  environmentId,
});
export const scopeThread = (environmentId: string, thread: OrchestrationThread): EnvironmentThread => ({
  ...thread,
  environmentId,
});

const SEPARATOR = "\u0000";

export const projectKey = (ref: ScopedProjectRef): string => `${ref.environmentId}${SEPARATOR}${ref.projectId}`;
export const threadKey = (ref: ScopedThreadRef): string => `${ref.environmentId}${SEPARATOR}${ref.threadId}`;

export class InvalidScopedProjectKeyError extends Data.TaggedError("InvalidScopedProjectKeyError")<{
  readonly key: string;
}> {
  override get message(): string {
    return `Invalid scoped project atom key: ${JSON.stringify(this.key)}.`;
  }
}
export class InvalidScopedThreadKeyError extends Data.TaggedError("InvalidScopedThreadKeyError")<{
  readonly key: string;
}> {
  override get message(): string {
    return `Invalid scoped thread atom key: ${JSON.stringify(this.key)}.`;
  }
}
export class InvalidScopedProjectRefCollectionKeyError extends Data.TaggedError(
  "InvalidScopedProjectRefCollectionKeyError",
)<{ readonly key: string }> {
  override get message(): string {
    return `Invalid scoped project reference collection atom key: ${JSON.stringify(this.key)}.`;
  }
}

const splitKey = (key: string): readonly [string, string] | undefined => {
  const at = key.indexOf(SEPARATOR);
  return at < 0 ? undefined : [key.slice(0, at), key.slice(at + 1)];
};

export const parseProjectKey = (key: string): ScopedProjectRef => {
  const parts = splitKey(key);
  if (!parts) throw new InvalidScopedProjectKeyError({ key });
  return { environmentId: parts[0], projectId: parts[1] };
};

export const parseThreadKey = (key: string): ScopedThreadRef => {
  const parts = splitKey(key);
  if (!parts) throw new InvalidScopedThreadKeyError({ key });
  return { environmentId: parts[0], threadId: parts[1] };
};

export const projectRefCollectionKey = (refs: ReadonlyArray<ScopedProjectRef>): string =>
  JSON.stringify(refs.map((ref) => [ref.environmentId, ref.projectId]));

export const parseProjectRefCollectionKey = (key: string): ReadonlyArray<ScopedProjectRef> => {
  let parsed: unknown;
  try {
    parsed = JSON.parse(key);
  } catch {
    throw new InvalidScopedProjectRefCollectionKeyError({ key });
  }
  const isPair = (value: unknown): value is [string, string] =>
    Array.isArray(value) && value.length === 2 && typeof value[0] === "string" && typeof value[1] === "string";
  if (!Array.isArray(parsed) || !parsed.every(isPair)) throw new InvalidScopedProjectRefCollectionKeyError({ key });
  return parsed.map(([environmentId, projectId]) => ({ environmentId, projectId }));
};

export interface EnvironmentTarget<I> {
  readonly environmentId: string;
  readonly input: I;
}

/** The key of a request target: the JSON text of [environmentId, input]. */
export const environmentRpcKey = <I>(target: EnvironmentTarget<I>): string =>
  JSON.stringify([target.environmentId, target.input]);

export const projectRefsEqual = (a: ReadonlyArray<ScopedProjectRef>, b: ReadonlyArray<ScopedProjectRef>): boolean =>
  a.length === b.length &&
  a.every((ref, index) => ref.environmentId === b[index]!.environmentId && ref.projectId === b[index]!.projectId);

export const threadRefsEqual = (a: ReadonlyArray<ScopedThreadRef>, b: ReadonlyArray<ScopedThreadRef>): boolean =>
  a.length === b.length &&
  a.every((ref, index) => ref.environmentId === b[index]!.environmentId && ref.threadId === b[index]!.threadId);

export const arrayElementsEqual = <A>(a: ReadonlyArray<A>, b: ReadonlyArray<A>): boolean =>
  a.length === b.length && a.every((item, index) => item === b[index]);
