import { describe, expect, it } from "vitest";
import { describeStoredSession, formatSessionDate, importErrorMessage, importSuccessToast, markSessionImported, resolveStoredSessionModel } from "./sessionImport.logic.ts";

const session = { providerInstanceId: "claudeAgent", model: null as string | null };
const config = (models: Array<{ slug: string; isDefault?: boolean }>) => ({ providers: [{ instanceId: "claudeAgent", models }] });

describe("resolveStoredSessionModel", () => {
  it.each([
    ["the session's own model", { ...session, model: "claude-opus-4-6" }, config([{ slug: "x" }]), "claude-opus-4-6"],
    ["the provider's default model", session, config([{ slug: "a" }, { slug: "b", isDefault: true }]), "b"],
    ["the provider's first model", session, config([{ slug: "a" }, { slug: "b" }]), "a"],
    ["nothing when the provider has no models", session, config([]), null],
    ["nothing without a configuration", session, null, null],
    ["nothing for another instance", { ...session, providerInstanceId: "codex" }, config([{ slug: "a" }]), null],
  ])("%s", (_name, input, configuration, model) => {
    expect(resolveStoredSessionModel(input, configuration)).toBe(model);
  });
});

describe("describeStoredSession", () => {
  const base = { providerInstanceId: "claudeAgent", messageCount: 4, updatedAt: null, createdAt: null, cwd: null };
  it("shows the instance and count, then a date (updated, else created) and the folder when known", () => {
    expect(describeStoredSession(base, "locale")).toBe("claudeAgent · 4 messages");
    const created = "2026-12-01T10:00:00.000Z";
    expect(describeStoredSession({ ...base, createdAt: created, cwd: "/work/app" }, "locale")).toBe(
      `claudeAgent · 4 messages · ${formatSessionDate(created, "locale")} · /work/app`,
    );
    expect(formatSessionDate("never", "24-hour")).toBeNull();
  });

  it("writes the time on the clock the user chose, the locale's own by default", () => {
    // an afternoon time, in whatever zone the tests run in
    const afternoon = new Date(2026, 11, 1, 15, 4, 5).toISOString();
    expect(formatSessionDate(afternoon, "locale")).toBe(new Date(afternoon).toLocaleString());
    expect(formatSessionDate(afternoon, "24-hour")).toMatch(/15:04:05/);
    expect(formatSessionDate(afternoon, "12-hour")).toMatch(/3:04:05\s?PM/i);
    expect(describeStoredSession({ ...base, updatedAt: afternoon }, "24-hour")).toMatch(/ · .*15:04:05$/);
  });
});

describe("import texts", () => {
  it.each([
    [{ threadId: "t", importedMessageCount: 3, alreadyImported: false, continuationAvailable: true }, "Session imported", "3 messages copied. New prompts resume the native provider session."],
    [{ threadId: "t", importedMessageCount: 3, alreadyImported: true, continuationAvailable: false }, "Session already imported", "3 messages copied as KavriCode history."],
  ])("%j", (result, title, description) => {
    expect(importSuccessToast(result)).toEqual({ title, description });
  });

  it("shows a failure's own message, else the fallback", () => {
    expect(importErrorMessage(new Error("Could not import provider session: thread already exists"), "The import failed.")).toBe(
      "Could not import provider session: thread already exists",
    );
    expect(importErrorMessage({ _tag: "X", message: "tagged" }, "F")).toBe("tagged");
    expect(importErrorMessage({ message: "  " }, "F")).toBe("F");
    expect(importErrorMessage("text", "F")).toBe("F");
  });

  it("marks only the imported session", () => {
    const sessions = [
      { providerInstanceId: "a", providerSessionId: "1", importedThreadId: null },
      { providerInstanceId: "b", providerSessionId: "1", importedThreadId: null },
    ];
    expect(markSessionImported(sessions, { providerInstanceId: "b", providerSessionId: "1" }, "t9").map((entry) => entry.importedThreadId)).toEqual([null, "t9"]);
  });
});
