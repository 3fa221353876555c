import { Registry } from "@effect-atom/atom";
import { DEFAULT_SERVER_SETTINGS } from "@kavri/contracts";
import { Exit } from "effect";
import { describe, expect, it, vi } from "vitest";
import { createClientSettingsStore } from "./clientSettingsStore.ts";
import { settingsUpdaterFor } from "./settingsAccessors.ts";

const serverKey = Object.keys(DEFAULT_SERVER_SETTINGS)[0]!;
const serverValue = (DEFAULT_SERVER_SETTINGS as Record<string, unknown>)[serverKey];

const setup = (environmentId: string | null, outcome = Exit.succeed({}) as Exit.Exit<unknown, unknown>, onRefused?: (error: unknown) => void) => {
  const run = vi.fn(async () => outcome);
  const atoms = { serverEnvironment: { updateSettings: { label: "update-settings", run } } } as never;
  const store = createClientSettingsStore({ persistence: () => undefined });
  const update = settingsUpdaterFor(atoms, Registry.make(), () => environmentId, store, onRefused);
  return { run, store, update };
};

describe("the settings updater", () => {
  it("sends the server keys to the environment and keeps the client keys here", () => {
    const { run, store, update } = setup("env-1");
    update({ [serverKey]: serverValue, timestampFormat: "24-hour" });
    expect(run).toHaveBeenCalledWith(expect.anything(), { environmentId: "env-1", input: { patch: { [serverKey]: serverValue } } });
    expect(store.getClientSettings().timestampFormat).toBe("24-hour");
  });

  it("sends nothing for a patch of client keys only, and drops server keys while no environment is known", () => {
    const clientOnly = setup("env-1");
    clientOnly.update({ timestampFormat: "12-hour" });
    expect(clientOnly.run).not.toHaveBeenCalled();
    const noEnvironment = setup(null);
    noEnvironment.update({ [serverKey]: serverValue, timestampFormat: "24-hour" });
    expect(noEnvironment.run).not.toHaveBeenCalled();
    expect(noEnvironment.store.getClientSettings().timestampFormat).toBe("24-hour");
  });

  it("reports a failed server write under its label", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { update } = setup("env-1", Exit.fail(new Error("refused")));
    update({ [serverKey]: serverValue });
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith("[atom-command] server settings update failed", expect.anything()));
    warn.mockRestore();
  });

  it.each([
    ["a refusal reaches the caller", Exit.fail(new Error("Only the owner can change which programs this server runs.")), ["Only the owner can change which programs this server runs."]],
    ["a superseded write is no refusal", Exit.interrupt(0 as never), []],
    ["an accepted write says nothing", Exit.succeed({}), []],
  ] as const)("%s", async (_, outcome, expected) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const refused: string[] = [];
    const { run, update } = setup("env-1", outcome as Exit.Exit<unknown, unknown>, (error) => refused.push((error as Error).message));
    update({ [serverKey]: serverValue });
    await vi.waitFor(() => expect(run).toHaveBeenCalledTimes(1));
    await run.mock.results[0]!.value;
    await Promise.resolve();
    expect(refused).toEqual(expected);
    warn.mockRestore();
  });
});
