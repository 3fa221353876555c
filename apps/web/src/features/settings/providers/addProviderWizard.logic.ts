// The add-instance wizard's rules: the id it derives from driver and label, the id's checks, which step a move
// really lands on (nothing gets past the naming step with a bad id), and the instance record it adds.
import type { ProviderInstanceConfig } from "@kavri/contracts";

export const ADD_PROVIDER_WIZARD_STEPS = ["Driver", "Identity", "Config"] as const;
export const IDENTITY_STEP = 1;
const MAX_INSTANCE_ID_LENGTH = 64;

/** " Work Laptop #2 " reads "work_laptop_2"; at most 48 characters, so driver, `_` and slug stay within 64. */
export const slugifyInstanceLabel = (label: string): string =>
  label
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/gu, "_")
    .replace(/^_+|_+$/gu, "")
    .slice(0, 48);

export const deriveInstanceId = (driverKind: string, label: string): string => {
  const slug = slugifyInstanceLabel(label);
  return slug ? `${driverKind}_${slug}` : "";
};

export function validateInstanceId(id: string, taken: ReadonlySet<string> | readonly string[]): string | undefined {
  if (id === "") return "Instance ID is required.";
  if (id.length > MAX_INSTANCE_ID_LENGTH) return `Instance ID must be ${MAX_INSTANCE_ID_LENGTH} characters or fewer.`;
  if (!/^[A-Za-z][A-Za-z0-9_-]*$/u.test(id)) return "Instance ID must start with a letter and use only letters, digits, '-', or '_'.";
  const isTaken = Array.isArray(taken) ? taken.includes(id) : (taken as ReadonlySet<string>).has(id);
  if (isTaken) return `An instance named '${id}' already exists.`;
  return undefined;
}

export type WizardNavigation = { readonly kind: "navigate"; readonly step: number } | { readonly kind: "blocked"; readonly step: number; readonly error: string };

export function resolveWizardNavigation(current: number, requested: number, stepCount: number, idError: string | undefined): WizardNavigation {
  const last = stepCount - 1;
  const step = Math.min(Math.max(requested, 0), last);
  if (idError && current <= IDENTITY_STEP && step > IDENTITY_STEP) return { kind: "blocked", step: Math.min(IDENTITY_STEP, last), error: idError };
  return { kind: "navigate", step };
}

export const wizardSummaryLabel = (label: string, driverLabel: string): string => label.trim() || `${driverLabel} Workspace`;

export function buildAddedProviderInstance(driver: string, label: string, accentColor: string | undefined, config: Record<string, unknown> | undefined): ProviderInstanceConfig {
  const displayName = label.trim();
  return {
    driver: driver as ProviderInstanceConfig["driver"],
    enabled: true,
    ...(displayName ? { displayName } : {}),
    ...(accentColor ? { accentColor } : {}),
    ...(config && Object.keys(config).length > 0 ? { config } : {}),
  };
}

/** The accessible name of a step's button: completed steps add their summary. */
export const wizardStepLabel = (step: number, current: number, summary: string | undefined): string =>
  `${ADD_PROVIDER_WIZARD_STEPS[step]}, step ${step + 1}${step < current && summary ? `, ${summary}` : ""}`;
