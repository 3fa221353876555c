import type { EnvironmentPresentation } from "@kavri/client-runtime";
import { Registry } from "@effect-atom/atom";
import { render } from "solid-js/web";
import { AppAtomRegistryProvider } from "../../../lib/atomRegistry.tsx";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { toastManager } from "../../../ui/toast/toast.ts";
import { createAddEnvironmentForm, type AddEnvironmentForm } from "./addEnvironmentForm.ts";
import { RemoteEnvironmentsSection, type CatalogCommands } from "./RemoteEnvironmentsSection.tsx";

const presentation = (environmentId: string, label: string, phase: string, ssh = false) =>
  ({
    entry: ssh
      ? {
          target: { _tag: "SshConnectionTarget", environmentId, label, connectionId: `c-${environmentId}` },
          profile: { _tag: "SshConnectionProfile", connectionId: `c-${environmentId}`, environmentId, label, target: { alias: "devbox", hostname: "devbox", username: "root", port: 2222 } },
        }
      : { target: { _tag: environmentId === "local" ? "PrimaryConnectionTarget" : "BearerConnectionTarget", environmentId, label, connectionId: `c-${environmentId}` } },
    connection: { phase, error: undefined, traceId: undefined },
    serverConfig: null,
  }) as unknown as EnvironmentPresentation;

let toasts: string[] = [];
let stop: (() => void) | undefined;
let dispose: (() => void) | undefined;
beforeEach(() => {
  toasts = [];
  stop = toastManager.listen((event) => {
    if (event.action === "add") toasts.push(String(event.options.title));
  });
});
afterEach(() => {
  stop?.();
  dispose?.();
  document.body.innerHTML = "";
});

const settle = () => new Promise<void>((done) => setTimeout(done, 0));
const rows = () => [...document.querySelectorAll<HTMLElement>("[data-testid='saved-environment-row']")];
// the status dot is a button named by its status text, without text of its own
const buttonsOf = (row: HTMLElement) => [...row.querySelectorAll("button")].map((button) => button.textContent?.trim()).filter((text) => text !== "");

function mount(presentations: EnvironmentPresentation[], catalog: CatalogCommands) {
  let form!: AddEnvironmentForm;
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(() => {
    form = createAddEnvironmentForm();
    return (
      <AppAtomRegistryProvider registry={Registry.make()}>
        <RemoteEnvironmentsSection presentations={presentations} form={form} catalog={catalog} />
      </AppAtomRegistryProvider>
    );
  }, host);
  return form;
}

describe("saved remote environments", () => {
  it("lists every environment but this backend by label, with the SSH address and the actions of its state", () => {
    mount([presentation("local", "This machine", "connected"), presentation("b", "Zeta box", "available"), presentation("a", "Alpha box", "connected", true)], {
      retryNow: async () => undefined,
      remove: async () => undefined,
      updateBearer: async () => undefined,
    });
    expect(rows().map((row) => row.textContent)).toEqual([expect.stringContaining("Alpha box"), expect.stringContaining("Zeta box")]);
    expect(rows()[0]!.textContent).toContain("SSH root@devbox:2222");
    expect(buttonsOf(rows()[0]!)).toEqual(["Disconnect"]);
    expect(buttonsOf(rows()[1]!)).toEqual(["Remove", "Connect"]);
    // the status dot tells the connection state
    expect(rows()[1]!.querySelector("button[aria-label='Available']")).not.toBeNull();
  });

  it("removes a connected environment with Disconnect, and reports a failed removal in a toast and the form", async () => {
    const removed: string[] = [];
    const form = mount([presentation("a", "Alpha box", "connected"), presentation("b", "Beta box", "error")], {
      retryNow: async () => undefined,
      remove: async (id) => {
        removed.push(id);
        if (id === "b") throw new Error("The catalog could not be saved.");
      },
      updateBearer: async () => undefined,
    });
    [...rows()[0]!.querySelectorAll("button")].find((button) => button.textContent === "Disconnect")!.click();
    await settle();
    expect(removed).toEqual(["a"]);
    [...rows()[1]!.querySelectorAll("button")].find((button) => button.textContent === "Remove")!.click();
    await settle();
    expect(removed).toEqual(["a", "b"]);
    expect(toasts).toEqual(["Could not remove backend"]);
    expect(form.error()).toBe("The catalog could not be saved.");
  });

  it("shows the empty state without saved environments", () => {
    mount([presentation("local", "This machine", "connected")], { retryNow: async () => undefined, remove: async () => undefined, updateBearer: async () => undefined });
    expect(document.body.textContent).toContain("No saved remote environments");
    expect(document.body.textContent).toContain("Click “Add environment” to pair another environment.");
  });

  it("edits a saved paired connection from its saved label and address, and keeps a refusal in the dialog", async () => {
    const bearer = {
      entry: {
        target: { _tag: "BearerConnectionTarget", environmentId: "b", label: "vm (127.0.0.1:4200)", connectionId: "bearer:b" },
        profile: { _tag: "BearerConnectionProfile", connectionId: "bearer:b", environmentId: "b", label: "vm", httpBaseUrl: "http://127.0.0.1:4200/", wsBaseUrl: "ws://127.0.0.1:4200/" },
      },
      connection: { phase: "connected", error: undefined, traceId: undefined },
      serverConfig: null,
    } as unknown as EnvironmentPresentation;
    const updates: unknown[] = [];
    mount([bearer, presentation("s", "Shell box", "connected", true)], {
      retryNow: async () => undefined,
      remove: async () => undefined,
      updateBearer: async (input) => {
        updates.push(input);
        if (updates.length === 1) throw new Error("Environment label cannot be empty.");
      },
    });
    // rows by label: the SSH one first; only the paired connection can be edited
    expect(buttonsOf(rows()[0]!)).not.toContain("Edit");
    [...rows()[1]!.querySelectorAll("button")].find((button) => button.textContent === "Edit")!.click();
    await settle();
    const dialog = () => document.querySelector<HTMLElement>("[data-testid='edit-environment-dialog']")!;
    const [label, address] = [...dialog().querySelectorAll("input")];
    expect([label!.value, address!.value]).toEqual(["vm", "http://127.0.0.1:4200/"]);
    label!.value = " ";
    label!.dispatchEvent(new Event("input", { bubbles: true }));
    dialog().querySelector("form")!.requestSubmit();
    await settle();
    expect(dialog().querySelector("[role='alert']")?.textContent).toBe("Environment label cannot be empty.");
    label!.value = "Build box";
    label!.dispatchEvent(new Event("input", { bubbles: true }));
    dialog().querySelector("form")!.requestSubmit();
    await settle();
    expect(updates).toEqual([
      { environmentId: "b", label: " ", httpBaseUrl: "http://127.0.0.1:4200/" },
      { environmentId: "b", label: "Build box", httpBaseUrl: "http://127.0.0.1:4200/" },
    ]);
    expect(toasts).toEqual(["Could not update environment", "Environment updated"]);
  });
});
