// The driver settings form, derived from the annotations on the driver's settings schema (a driver ships a schema,
// no form code), and the colour maths of the accent colour picker.
import { getProviderSettingsFormAnnotation, getProviderSettingsOrder } from "@kavri/contracts";
import { Schema, SchemaAST } from "effect";
import { normalizeProviderAccentColor, type ProviderClientDefinition } from "../../modelPicker/index.ts";

export type ProviderSettingsControl = "text" | "password" | "textarea" | "switch";

export interface ProviderSettingsFieldModel {
  readonly key: string;
  readonly control: ProviderSettingsControl;
  readonly label: string;
  readonly description?: string;
  readonly placeholder?: string;
  readonly clearWhenEmpty: "omit" | "persist";
  readonly defaultBooleanValue?: boolean;
  /** The field chooses the program the server starts or how: only the server's owner may change it. */
  readonly choosesProgram: boolean;
}

/** "binaryPath" reads "Binary Path", "launch_args" reads "Launch args". */
export const titleizeKey = (key: string): string => {
  const spaced = key.replace(/([a-z0-9])([A-Z])/gu, "$1 $2").replace(/[-_]+/gu, " ");
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
};

const typeAnnotations = (field: Schema.Struct.Field): SchemaAST.Annotations => {
  if (!Schema.isPropertySignature(field)) return (field as Schema.Schema.Any).ast.annotations;
  const from = (field as { readonly from?: Schema.Schema.Any }).from;
  if (from !== undefined) return from.ast.annotations;
  const ast = field.ast;
  return ast._tag === "PropertySignatureTransformation" ? ast.from.type.annotations : ast.type.annotations;
};

const absentDefault = (schema: Schema.Schema.Any, key: string): boolean | undefined => {
  try {
    const decoded = Schema.decodeUnknownSync(schema as Schema.Schema<Record<string, unknown>, unknown>)({}) as Record<string, unknown>;
    return typeof decoded[key] === "boolean" ? (decoded[key] as boolean) : undefined;
  } catch {
    return undefined;
  }
};

export function deriveProviderSettingsFields(definition: ProviderClientDefinition): ProviderSettingsFieldModel[] {
  const schema = definition.settingsSchema as unknown as Schema.Struct<Schema.Struct.Fields>;
  const keys = Object.keys(schema.fields);
  const order = getProviderSettingsOrder(schema) ?? [];
  const rank = (key: string) => (order.includes(key) ? order.indexOf(key) : order.length + keys.indexOf(key));
  return [...keys]
    .sort((a, b) => rank(a) - rank(b))
    .flatMap((key): ProviderSettingsFieldModel[] => {
      const field = schema.fields[key]!;
      const form = getProviderSettingsFormAnnotation(field as Schema.Schema.Any);
      if (form?.hidden) return [];
      const annotations = typeAnnotations(field);
      const title = annotations[SchemaAST.TitleAnnotationId] as string | undefined;
      const description = annotations[SchemaAST.DescriptionAnnotationId] as string | undefined;
      const control = form?.control ?? "text";
      const defaultBooleanValue = control === "switch" ? absentDefault(schema, key) : undefined;
      return [
        {
          key,
          control,
          label: title ?? titleizeKey(key),
          ...(description ? { description } : {}),
          ...(form?.placeholder ? { placeholder: form.placeholder } : {}),
          clearWhenEmpty: form?.clearWhenEmpty ?? "omit",
          ...(defaultBooleanValue !== undefined ? { defaultBooleanValue } : {}),
          choosesProgram: form?.choosesProgram === true,
        },
      ];
    });
}

const asRecord = (config: unknown): Record<string, unknown> | undefined =>
  typeof config === "object" && config !== null && !Array.isArray(config) ? (config as Record<string, unknown>) : undefined;

export const readProviderConfigString = (config: unknown, key: string): string => {
  const value = asRecord(config)?.[key];
  return typeof value === "string" ? value : "";
};

export const readProviderConfigBoolean = (config: unknown, key: string, fallback = false): boolean => {
  const value = asRecord(config)?.[key];
  return typeof value === "boolean" ? value : fallback;
};

/** The next config after one field edit, or nothing when no key is left (the instance then has no `config`). */
export function nextProviderConfigWithFieldValue(config: unknown, field: ProviderSettingsFieldModel, value: string | boolean): Record<string, unknown> | undefined {
  const next = { ...(asRecord(config) ?? {}) };
  const omit = field.clearWhenEmpty === "omit";
  if (typeof value === "boolean") {
    if (omit && value === (field.defaultBooleanValue ?? false)) delete next[field.key];
    else next[field.key] = value;
  } else if (omit && value.trim() === "") delete next[field.key];
  else next[field.key] = value;
  return Object.keys(next).length > 0 ? next : undefined;
}

export const PROVIDER_ACCENT_SWATCHES = ["#2563eb", "#16a34a", "#ea580c", "#dc2626", "#7c3aed", "#0891b2"] as const;
export const FALLBACK_ACCENT_COLOR = PROVIDER_ACCENT_SWATCHES[0];

export interface Hsv {
  readonly h: number;
  readonly s: number;
  readonly v: number;
}

export const clampUnit = (value: number, min = 0, max = 1): number => Math.min(max, Math.max(min, value));

export function hexToHsv(color: string | null | undefined): Hsv {
  const hex = normalizeProviderAccentColor(color) ?? FALLBACK_ACCENT_COLOR;
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16) / 255) as [number, number, number];
  const max = Math.max(r, g, b);
  const delta = max - Math.min(r, g, b);
  let h = 0;
  if (delta !== 0) {
    if (max === r) h = ((g - b) / delta) % 6;
    else if (max === g) h = (b - r) / delta + 2;
    else h = (r - g) / delta + 4;
  }
  h *= 60;
  if (h < 0) h += 360;
  return { h, s: max === 0 ? 0 : delta / max, v: max };
}

export function hsvToHex({ h, s, v }: Hsv): string {
  const c = v * s;
  const x = c * (1 - Math.abs(((h / 60) % 2) - 1));
  const m = v - c;
  const [r, g, b] = h < 60 ? [c, x, 0] : h < 120 ? [x, c, 0] : h < 180 ? [0, c, x] : h < 240 ? [0, x, c] : h < 300 ? [x, 0, c] : [c, 0, x];
  return `#${[r, g, b].map((channel) => Math.round((channel + m) * 255).toString(16).padStart(2, "0")).join("")}`;
}

/** The colour when it is exactly one of the swatches, else the empty text. */
export const selectedAccentSwatch = (color: string | null | undefined): string =>
  color && (PROVIDER_ACCENT_SWATCHES as readonly string[]).includes(color) ? color : "";
