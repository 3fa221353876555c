// Importing a conversation stored by an agent on one environment: which model the new thread continues on, how a
// listed session is described, and what the user is told.
import { formatDateTime, type TimestampFormat } from "../../../lib/timestampFormat.ts";

/** The fields of a listed stored session these rules read. */
export interface StoredSessionFields {
  readonly providerInstanceId: string;
  readonly providerSessionId: string;
  readonly model: string | null;
  readonly messageCount: number;
  readonly createdAt: string | null;
  readonly updatedAt: string | null;
  readonly cwd: string | null;
  readonly importedThreadId: string | null;
}

export const importErrorMessage = (error: unknown, fallback: string): string => {
  const message = (error as { readonly message?: unknown } | null)?.message;
  return error !== null && typeof error === "object" && typeof message === "string" && message.trim() !== "" ? message : fallback;
};

/** The date and time of a session in the locale's default form, the hours on the user's clock. */
export const formatSessionDate = (iso: string | null, format: TimestampFormat): string | null => (iso === null ? null : formatDateTime(iso, format));

interface ConfigProviders {
  readonly providers: ReadonlyArray<{
    readonly instanceId: string;
    readonly models: ReadonlyArray<{ readonly slug: string; readonly isDefault?: boolean | undefined }>;
  }>;
}

export const resolveStoredSessionModel = (
  session: Pick<StoredSessionFields, "model" | "providerInstanceId">,
  config: ConfigProviders | null | undefined,
): string | null => {
  if (session.model) return session.model;
  const provider = config?.providers.find((entry) => entry.instanceId === session.providerInstanceId);
  if (!provider) return null;
  return (provider.models.find((model) => model.isDefault === true) ?? provider.models[0])?.slug ?? null;
};

export const describeStoredSession = (
  session: Pick<StoredSessionFields, "providerInstanceId" | "messageCount" | "updatedAt" | "createdAt" | "cwd">,
  format: TimestampFormat,
): string => {
  const parts = [session.providerInstanceId, `${session.messageCount} messages`];
  const date = formatSessionDate(session.updatedAt ?? session.createdAt, format);
  if (date) parts.push(date);
  if (session.cwd) parts.push(session.cwd);
  return parts.join(" · ");
};

export interface StoredSessionImportResult {
  readonly threadId: string;
  readonly importedMessageCount: number;
  readonly alreadyImported: boolean;
  readonly continuationAvailable: boolean;
}

export const importSuccessToast = (result: StoredSessionImportResult): { readonly title: string; readonly description: string } => ({
  title: result.alreadyImported ? "Session already imported" : "Session imported",
  description: result.continuationAvailable
    ? `${result.importedMessageCount} messages copied. New prompts resume the native provider session.`
    : `${result.importedMessageCount} messages copied as KavriCode history.`,
});

/** The listed copy of the imported session now names its thread. */
export const markSessionImported = <S extends Pick<StoredSessionFields, "providerInstanceId" | "providerSessionId" | "importedThreadId">>(
  sessions: ReadonlyArray<S>,
  imported: Pick<S, "providerInstanceId" | "providerSessionId">,
  threadId: string,
): S[] =>
  sessions.map((session) =>
    session.providerInstanceId === imported.providerInstanceId && session.providerSessionId === imported.providerSessionId
      ? { ...session, importedThreadId: threadId }
      : session,
  );
