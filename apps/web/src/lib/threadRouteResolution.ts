// How a thread URL becomes what the workspace shows: its target, its render state, and what to do when the URL
// names an environment this client does not know.
import type { ScopedThreadRef } from "@kavri/client-runtime";

export type ThreadRouteTarget =
  | { readonly kind: "server"; readonly threadRef: ScopedThreadRef }
  | { readonly kind: "draft"; readonly draftId: string };

export interface ThreadRouteParams {
  readonly environmentId?: string | undefined;
  readonly threadId?: string | undefined;
  readonly draftId?: string | undefined;
}

export const buildThreadRouteParams = (ref: ScopedThreadRef) => ({
  environmentId: ref.environmentId,
  threadId: ref.threadId,
});

export const buildDraftThreadRouteParams = (draftId: string) => ({ draftId });

export const resolveThreadRouteRef = (params: ThreadRouteParams): ScopedThreadRef | null =>
  params.environmentId && params.threadId ? { environmentId: params.environmentId, threadId: params.threadId } : null;

export const resolveThreadRouteTarget = (params: ThreadRouteParams): ThreadRouteTarget | null => {
  const ref = resolveThreadRouteRef(params);
  if (ref) return { kind: "server", threadRef: ref };
  return params.draftId ? { kind: "draft", draftId: params.draftId } : null;
};

/** The target of an address: "/<environment>/<thread>" (and what follows it), "/draft/<id>", or neither. */
export const threadRouteTargetOfPath = (pathname: string): ThreadRouteTarget | null => {
  const [, first, second] = pathname.split("/");
  if (!first || !second || first === "settings") return null;
  return first === "draft"
    ? resolveThreadRouteTarget({ draftId: decodeURIComponent(second) })
    : resolveThreadRouteTarget({ environmentId: decodeURIComponent(first), threadId: decodeURIComponent(second) });
};

export const resolveActiveThreadRouteRef = (
  target: ThreadRouteTarget | null,
  draft: { readonly promotedTo?: ScopedThreadRef | null } | null,
): ScopedThreadRef | null => {
  if (!target) return null;
  if (target.kind === "server") return target.threadRef;
  return draft?.promotedTo ?? null;
};

export type ThreadRouteRenderState = "loading" | "ready" | "missing";

export const resolveThreadRouteRenderState = (input: {
  readonly bootstrapComplete: boolean;
  readonly shellExists: boolean;
  readonly detailExists: boolean;
  readonly detailDeleted: boolean;
  readonly draftThreadExists: boolean;
}): ThreadRouteRenderState => {
  if (!input.bootstrapComplete) return "loading";
  if (input.detailDeleted) return "missing";
  if (input.detailExists || input.draftThreadExists) return "ready";
  if (input.shellExists) return "loading";
  return "missing";
};

export type UnknownThreadEnvironmentVerdict =
  | { readonly kind: "wait" }
  | { readonly kind: "known" }
  | { readonly kind: "redirect"; readonly environmentId: string }
  | { readonly kind: "missing" };

/**
 * A link copied from another device names a connection id this client may not know. Waits while the catalog or
 * the snapshots are incomplete: an empty catalog is never a verdict.
 */
export const resolveUnknownThreadEnvironment = (input: {
  readonly catalogReady: boolean;
  readonly knownEnvironmentIds: ReadonlyArray<string>;
  readonly threadRef: ScopedThreadRef;
  readonly knownThreadRefs: ReadonlyArray<ScopedThreadRef>;
  readonly allEnvironmentsLoaded: boolean;
}): UnknownThreadEnvironmentVerdict => {
  if (!input.catalogReady) return { kind: "wait" };
  if (input.knownEnvironmentIds.includes(input.threadRef.environmentId)) return { kind: "known" };
  const match = input.knownThreadRefs.find((ref) => ref.threadId === input.threadRef.threadId);
  if (match) return { kind: "redirect", environmentId: match.environmentId };
  if (input.knownEnvironmentIds.length > 0 && input.allEnvironmentsLoaded) return { kind: "missing" };
  return { kind: "wait" };
};
