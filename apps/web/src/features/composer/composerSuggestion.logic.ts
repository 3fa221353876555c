// The predicted next prompt: the thread's latest suggestion, offered only where typing would replace it (an empty
// prompt with nothing pending, a project chosen and a provider to send with) and only while the user wants them.

export interface OfferedSuggestionInput {
  readonly enabled: boolean;
  readonly suggestion: string | null;
  readonly prompt: string;
  readonly approvalPending: boolean;
  readonly questionProgress: boolean;
  readonly projectSelectionRequired: boolean;
  readonly providerAvailable: boolean;
}

export function resolveOfferedPromptSuggestion(input: OfferedSuggestionInput): string | null {
  if (!input.enabled || input.suggestion === null || input.prompt.length > 0) return null;
  if (input.approvalPending || input.questionProgress || input.projectSelectionRequired || !input.providerAvailable) return null;
  return input.suggestion;
}

/** Whether the settings ask for suggestions (the client default does). */
export const promptSuggestionsEnabled = (settings: unknown): boolean =>
  (settings as { readonly promptSuggestionsEnabled?: unknown } | null | undefined)?.promptSuggestionsEnabled === true;
