import type { ServerUpdateState } from "@kavri/client-runtime";
import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ServerUpdateServices, UpdateToast } from "./serverUpdate.logic.ts";
import { ServerUpdateAction, ServerUpdateProgress } from "./ServerUpdateParts.tsx";

afterEach(cleanup);

const running = (stage: "downloading" | "waiting-for-idle" | "installing" | "resuming"): ServerUpdateState => ({
  status: "running",
  stage,
  fromVersion: "1.0.0",
  targetVersion: "2.0.0",
});

describe("the server update's progress line", () => {
  it.each([
    ["downloading", "Downloading…"],
    ["waiting-for-idle", "Waiting for coding sessions to finish…"],
    ["installing", "Downloading…"],
    ["resuming", "Restarting…"],
  ] as const)("a running update at %s reads %s with a pulsing dot", (stage, label) => {
    const { container } = render(() => <ServerUpdateProgress state={running(stage)} />);
    expect(container.textContent).toBe(label);
    expect(container.querySelector(".animate-pulse")).not.toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a failed update is an alert with its message, whole in the hover title; an idle one shows nothing", () => {
    const message = "The kavricode@2.0.0 update rolled-back.";
    render(() => <ServerUpdateProgress state={{ status: "failed", stage: "resuming", fromVersion: "1.0.0", targetVersion: "2.0.0", message }} />);
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toBe(message);
    expect(alert.querySelector(`[title="${message}"]`)).not.toBeNull();
    cleanup();
    const { container } = render(() => <ServerUpdateProgress state={{ status: "idle" }} />);
    expect(container.textContent).toBe("");
  });
});

describe("the server update button", () => {
  const services = (outcome: Awaited<ReturnType<ServerUpdateServices["updateServer"]>>) => {
    const toasts: UpdateToast[] = [];
    let finish!: () => void;
    const updateServer = vi.fn(() => new Promise<typeof outcome>((done) => (finish = () => done(outcome))));
    const copyText = vi.fn(async () => undefined);
    return { toasts, updateServer, copyText, finish: () => finish(), services: { updateServer, copyText, toast: (toast: UpdateToast) => void toasts.push(toast) } };
  };

  it("runs a self-update once however often it is pressed, and toasts the version the server came back on", async () => {
    const run = services({ kind: "success", version: "2.0.0" });
    render(() => <ServerUpdateAction environmentId="env-a" serverLabel="Studio server" selfUpdate="respawn" targetVersion="2.0.0" label="Update & restart" services={run.services} />);
    const button = screen.getByRole("button", { name: "Update & restart" });
    fireEvent.click(button);
    fireEvent.click(button);
    run.finish();
    await vi.waitFor(() => expect(run.toasts).toHaveLength(1));
    expect(run.updateServer).toHaveBeenCalledTimes(1);
    expect(run.updateServer).toHaveBeenCalledWith("env-a", "2.0.0");
    expect(run.toasts[0]).toEqual({ type: "success", title: "Studio server updated", description: "Reconnected on kavricode@2.0.0." });
  });

  it("a failed update says so; an interrupted one says nothing", async () => {
    for (const [outcome, expected] of [
      [{ kind: "failure", message: null }, [{ type: "error", title: "Server update failed", description: "Server update failed." }]],
      [{ kind: "interrupted" }, []],
    ] as const) {
      const run = services(outcome);
      render(() => <ServerUpdateAction environmentId="env-b" serverLabel="x" selfUpdate="boot-service" targetVersion="2.0.0" services={run.services} />);
      fireEvent.click(screen.getByRole("button", { name: "Update" }));
      run.finish();
      await vi.waitFor(() => expect(run.updateServer).toHaveBeenCalledTimes(1));
      await new Promise((done) => setTimeout(done, 0));
      expect(run.toasts).toEqual(expected);
      cleanup();
    }
  });

  it("a server without self-update offers its command to copy; a desktop-managed one or no target shows the note", async () => {
    const run = services({ kind: "success", version: "2.0.0" });
    render(() => <ServerUpdateAction environmentId="env" serverLabel="Box server" selfUpdate={null} targetVersion="2.0.0" label="Update & restart" services={run.services} />);
    fireEvent.click(screen.getByRole("button", { name: "Copy update command" }));
    await vi.waitFor(() => expect(run.toasts).toHaveLength(1));
    expect(run.copyText).toHaveBeenCalledWith("npx kavricode@2.0.0");
    expect(run.toasts[0]?.title).toBe("Update command copied");
    cleanup();
    for (const [selfUpdate, targetVersion] of [
      ["desktop-managed", "2.0.0"],
      ["respawn", null],
    ] as const) {
      const { container } = render(() => <ServerUpdateAction environmentId="env" serverLabel="x" selfUpdate={selfUpdate} targetVersion={targetVersion} services={run.services} />);
      expect(container.querySelector("button")).toBeNull();
      expect(container.textContent).toBe("Update the desktop app on that machine to update this server.");
      cleanup();
    }
  });
});
