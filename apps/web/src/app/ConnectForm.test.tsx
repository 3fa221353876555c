import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ConnectForm, pairingLinkFailure, reportPairingLinkFailure } from "./ConnectForm.tsx";

describe("connect form", () => {
  afterEach(cleanup);

  it("says why the address's pairing link failed until the user tries the form", async () => {
    const connect = vi.fn(() => Promise.resolve());
    render(() => <ConnectForm connect={connect} linkFailure={pairingLinkFailure(new Error("The environment credential is invalid."))} />);
    expect(screen.getByRole("alert").textContent).toBe("The pairing link could not be used: The environment credential is invalid.");
    fireEvent.submit(screen.getByRole("form", { name: "Connect to a server" }));
    expect(screen.getByRole("alert").textContent).toBe("Enter a pairing link, or a host and a pairing code.");
    expect(connect).not.toHaveBeenCalled();
  });

  it.each([
    [new Error("  "), "The pairing link could not be used."],
    ["not an error", "The pairing link could not be used."],
    [new Error("Pairing URL is invalid."), "The pairing link could not be used: Pairing URL is invalid."],
  ])("words a link failure of %s", (error, text) => {
    expect(pairingLinkFailure(error)).toBe(text);
  });

  it.each([
    ["a browser that knows no environment: only the form says it", false, new Error("The environment credential is invalid."), null],
    [
      "a browser with environments, whose form is not shown: a toast says it too",
      true,
      new Error("The environment credential is invalid."),
      { type: "error", title: "The pairing link could not be used", description: "The environment credential is invalid." },
    ],
    ["a failure without a reason still raises the toast", true, "not an error", { type: "error", title: "The pairing link could not be used", description: "Nothing was paired." }],
  ])("reports a failed address link to %s", (_case, knowsEnvironments, error, toast) => {
    const form = vi.fn();
    const toasts = vi.fn();
    reportPairingLinkFailure(error, knowsEnvironments, { form, toast: toasts });
    expect(form).toHaveBeenCalledWith(pairingLinkFailure(error));
    expect(toasts.mock.calls).toEqual(toast === null ? [] : [[toast]]);
  });

  it("shows no alert without a failure", () => {
    render(() => <ConnectForm connect={() => Promise.resolve()} />);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
