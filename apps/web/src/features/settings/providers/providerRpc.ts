// The text a refusal from a device's server shows, and which failures are no refusal at all.

export const errorMessage = (error: unknown, fallback: string): string => {
  if (error instanceof Error && error.message) return error.message;
  const message = (error as { readonly message?: unknown } | null)?.message;
  return typeof message === "string" && message ? message : fallback;
};

/** A call the user or the page stopped: not a failure to report. */
export const isCancellation = (error: unknown): boolean => {
  const tagged = error as { readonly name?: unknown; readonly _tag?: unknown } | null;
  return tagged?.name === "AbortError" || tagged?._tag === "RpcInterruptedError";
};
