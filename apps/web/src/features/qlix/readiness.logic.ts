// Whether the pool's active account can serve a model that is metered on its own weekly window, and the warning
// texts the thread view shows before a Claude turn when it cannot.
import type { QlixAccount, QlixUsageWindow } from "@kavri/contracts";
import { isWindowExhausted } from "./windows.logic.ts";

export type QlixModelReadinessState = "ok" | "unsupported" | "exhausted";

export interface QlixModelReadiness {
  readonly state: QlixModelReadinessState;
  readonly account: QlixAccount;
  readonly scopedModel: string | null;
  readonly alternative: QlixAccount | null;
}

export interface QlixModelGuard {
  readonly readiness: QlixModelReadiness;
  readonly switching: boolean;
  readonly switchToAlternative: () => void;
}

const scopedModel = (window: QlixUsageWindow | null): string | null => {
  const model = window?.model?.trim() ?? "";
  return model === "" ? null : model;
};

/** "Fable" matches "claude-fable-5" and "claude-fable-5[1m]". */
const matches = (window: QlixUsageWindow | null, slug: string): window is QlixUsageWindow => {
  const model = scopedModel(window);
  return model !== null && slug.toLowerCase().includes(model.toLowerCase());
};

export const evaluateQlixModelReadiness = (accounts: ReadonlyArray<QlixAccount>, modelSlug: string | null | undefined): QlixModelReadiness | null => {
  const active = accounts.find((account) => account.active);
  if (!active || !modelSlug) return null;
  if (!accounts.some((account) => matches(account.windows.weeklyScoped, modelSlug))) return null;
  const own = active.windows.weeklyScoped;
  const state: QlixModelReadinessState = !matches(own, modelSlug) ? "unsupported" : isWindowExhausted(own) ? "exhausted" : "ok";
  let alternative: QlixAccount | null = null;
  if (state !== "ok") {
    let best = -Infinity;
    for (const account of accounts) {
      const window = account.windows.weeklyScoped;
      if (account.id === active.id || !matches(window, modelSlug) || isWindowExhausted(window)) continue;
      const headroom = 100 - window.utilization;
      if (headroom > best) {
        best = headroom;
        alternative = account;
      }
    }
  }
  return { state, account: active, scopedModel: scopedModel(own), alternative };
};

export const qlixModelGuardCopy = (readiness: QlixModelReadiness): { readonly title: string; readonly description: string } => {
  const model = readiness.scopedModel ?? "This model";
  const plan = readiness.account.plan ? ` (${readiness.account.plan})` : "";
  const tail = readiness.alternative ? `${readiness.alternative.label} still has headroom.` : `No other account has ${model} headroom right now.`;
  if (readiness.state === "exhausted") {
    return {
      title: `${readiness.account.label} has used its whole ${model} allowance`,
      description: `${model} is metered separately from the weekly limit, so this turn will be refused even though the weekly window has room left. ${tail}`,
    };
  }
  return {
    title: `${readiness.account.label}${plan} cannot run ${model}`,
    description: `QLIX is routing through an account with no ${model} allowance. ${tail}`,
  };
};
