// The serve program's start and stop as the other end-to-end tests rely on them.
import { existsSync } from "node:fs";
import { chmod, mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { createConnection } from "node:net";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { cleanupKavri, makeStateDir, requireKavriBin, startKavri, waitFor } from "./harness.ts";

afterAll(cleanupKavri);

const accepts = (port: number): Promise<boolean> =>
  new Promise((resolve) => {
    const socket = createConnection({ host: "127.0.0.1", port });
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });

describe("kavri serve", () => {
  it("fails clearly when the program is missing", () => {
    const saved = process.env["KAVRI_BIN"];
    process.env["KAVRI_BIN"] = "/nonexistent/kavri";
    try {
      expect(() => requireKavriBin()).toThrow("kavri binary not found at /nonexistent/kavri");
    } finally {
      if (saved === undefined) delete process.env["KAVRI_BIN"];
      else process.env["KAVRI_BIN"] = saved;
    }
  });

  it("announces its port and keeps its identity across a restart in the same state directory", async () => {
    const server = await startKavri();
    const runtime = JSON.parse(await readFile(join(server.stateDir, "kavri-runtime.json"), "utf8")) as unknown;
    expect(runtime).toEqual({ pid: server.pid, port: server.port });
    expect(server.port).toBeGreaterThan(0);
    expect(server.ownerToken).not.toBe("");
    expect(await accepts(server.port)).toBe(true);

    await server.stop();
    expect(existsSync(join(server.stateDir, "kavri-runtime.json"))).toBe(false);
    expect(await accepts(server.port)).toBe(false);

    const again = await startKavri({ stateDir: server.stateDir, port: server.port });
    expect({ port: again.port, token: again.ownerToken, environment: again.environmentId }).toEqual({
      port: server.port,
      token: server.ownerToken,
      environment: server.environmentId,
    });
    await again.stop();
  }, 60_000);

  it("starts the provider reactor only when the claude or codex program is on the search path", async () => {
    const home = await makeStateDir();
    const bin = join(home, "bin");
    await mkdir(bin);
    // Nothing of the machine's own search path or per-user folders may be found.
    const isolated = { HOME: home, PATH: bin, NPM_CONFIG_PREFIX: undefined };

    const without = await startKavri({ env: isolated });
    await waitFor("the missing-claude warning", () =>
      without.output().includes("claude CLI not found; turns will not run") ? true : undefined,
    );
    expect(without.output()).not.toContain("provider reactor started");
    await without.stop();

    /** A server started with only `name` on its search path, once its reactor has started with that program. */
    const startedWith = async (name: "claude" | "codex") => {
      const program = join(bin, name);
      await writeFile(program, "#!/bin/sh\nexit 0\n");
      await chmod(program, 0o755);
      const server = await startKavri({ env: isolated });
      await waitFor(`the reactor start for ${name}`, () =>
        server.output().includes(`provider reactor started ${name}=${program}`) ? true : undefined,
      );
      return { server, program };
    };

    const withClaude = await startedWith("claude");
    expect(withClaude.server.output()).not.toContain("claude CLI not found");
    await withClaude.server.stop();

    // codex alone still runs Codex turns
    await rm(withClaude.program);
    const withCodex = await startedWith("codex");
    expect(withCodex.server.output()).toContain("claude CLI not found; only Codex turns will run");
    await withCodex.server.stop();
  }, 60_000);

  it("listens before it maintains the store, and maintains it with or without claude", async () => {
    const home = await makeStateDir();
    const server = await startKavri({ env: { HOME: home, PATH: join(home, "bin"), NPM_CONFIG_PREFIX: undefined } });
    await waitFor("the maintenance pass", () => (server.output().includes("maintained the event log") ? true : undefined));
    const output = server.output();
    expect(output.indexOf("server listening")).toBeGreaterThanOrEqual(0);
    expect(output.indexOf("server listening")).toBeLessThan(output.indexOf("maintained the event log"));
    await server.stop();
  }, 60_000);
});
