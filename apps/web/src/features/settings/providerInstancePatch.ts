// The patch the provider settings page sends when one provider instance is saved: always the whole instance map,
// and, for a default instance, that driver's built-in settings reset (the instance now carries them).
import { DEFAULT_SERVER_SETTINGS, type ModelSelection, type ProviderInstanceConfig, type UnifiedSettings } from "@kavri/contracts";

export const buildProviderInstanceUpdatePatch = (input: {
  readonly settings: Pick<UnifiedSettings, "providers" | "providerInstances">;
  readonly instanceId: string;
  readonly instance: ProviderInstanceConfig;
  readonly driver: string;
  readonly isDefault: boolean;
  readonly textGenerationModelSelection?: ModelSelection;
}): Partial<UnifiedSettings> => {
  const builtIn = DEFAULT_SERVER_SETTINGS.providers as Record<string, unknown>;
  const resetDriver = input.isDefault && Object.prototype.hasOwnProperty.call(builtIn, input.driver);
  return {
    providerInstances: { ...input.settings.providerInstances, [input.instanceId]: input.instance } as UnifiedSettings["providerInstances"],
    ...(resetDriver ? { providers: { ...input.settings.providers, [input.driver]: builtIn[input.driver] } as UnifiedSettings["providers"] } : {}),
    ...(input.textGenerationModelSelection !== undefined ? { textGenerationModelSelection: input.textGenerationModelSelection } : {}),
  };
};
