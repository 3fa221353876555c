// The routed workspace in chromium against a real `kavri serve`: projects and a thread made over the server's API
// appear in the sidebar, whether the page pairs through a `?pair=` link in a plain browser or reaches the server
// as the desktop's primary through a bridge stand-in.
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import type { PreviewServer } from "vite";
import { afterAll, beforeAll, expect, test } from "vitest";
import { installDesktopBridgeStandIn, previewProductBuild } from "./builtInterface.ts";
import { failOnConsoleErrors, SCREENSHOT_ROOT, usePlayground } from "./harness.ts";

interface KavriServer {
  readonly port: number;
  readonly ownerToken: string;
  readonly environmentId: string;
  readonly wsBase: string;
  readonly stop: () => Promise<void>;
}
interface FrameReader {
  readonly exchange: (frame: unknown) => Promise<string>;
}
// The end-to-end helpers live in their own TypeScript project; they are loaded by path so this project does not compile them.
const e2e = (name: string) => fileURLToPath(new URL(`../../../tests/e2e/${name}.ts`, import.meta.url));

const playground = usePlayground("workspace");
failOnConsoleErrors();
let harness: { startKavri: () => Promise<KavriServer>; cleanupKavri: () => Promise<void>; makeStateDir: () => Promise<string> };
let http: {
  createPairingLink: (server: KavriServer) => Promise<{ credential: string }>;
  issueTicket: (server: KavriServer, token: string) => Promise<string>;
  ticketSocketUrl: (server: KavriServer, ticket: string) => string;
};
let commands: {
  projectCreate: (root: string, title: string) => { projectId: string; command: unknown };
  threadCreate: (projectId: string, title: string) => { command: unknown };
};
let sockets: { openSocket: (url: string) => Promise<FrameReader>; closeAllSockets: () => void };
let server: KavriServer;
let owner: FrameReader;
let site: PreviewServer;
let appUrl: string;

const dispatch = async (command: unknown) => {
  const frame = JSON.parse(
    await owner.exchange({ _tag: "Request", id: String(Math.random()), tag: "orchestration.dispatchCommand", payload: command }),
  ) as { exit: { _tag: string } };
  expect(frame.exit._tag).toBe("Success");
};

const createProject = async (title: string) => {
  const project = commands.projectCreate(await harness.makeStateDir(), title);
  await dispatch(project.command);
  return project.projectId;
};

beforeAll(async () => {
  harness = (await import(e2e("harness"))) as typeof harness;
  http = (await import(e2e("http"))) as typeof http;
  commands = (await import(e2e("commands"))) as typeof commands;
  sockets = (await import(e2e("socket"))) as typeof sockets;
  server = await harness.startKavri();
  owner = await sockets.openSocket(http.ticketSocketUrl(server, await http.issueTicket(server, server.ownerToken)));
  const alpha = await createProject("Alpha project");
  await createProject("Beta project");
  await dispatch(commands.threadCreate(alpha, "Investigate the flaky build").command);
  ({ site, appUrl } = await previewProductBuild());
}, 180_000);

afterAll(async () => {
  sockets?.closeAllSockets();
  await site?.close();
  await server?.stop();
  await harness?.cleanupKavri();
});

const projectList = (page: Page) => page.getByTestId("project-list");

// A project's name tops each of its thread cards; every project is an entry of the scope menu.
const expectListedProject = async (page: Page, title: string) => {
  const menu = page.getByTestId("project-scope-menu");
  const trigger = page.getByRole("button", { name: "Filter threads by project" });
  if ((await trigger.getAttribute("aria-expanded")) !== "true") await trigger.click();
  await menu.getByRole("menuitemradio", { name: title }).waitFor({ timeout: 30_000 });
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "detached" });
};
const expectSeededList = async (page: Page) => {
  await page.getByTestId("thread-list").getByText("Alpha project").first().waitFor({ timeout: 30_000 });
  await expectListedProject(page, "Beta project");
  await page.getByTestId("thread-list").getByText("Investigate the flaky build").waitFor();
  // Seen, not only present: a row whose entrance never ran stays transparent.
  await expect
    .poll(() =>
      page.getByTestId("thread-list").getByText("Investigate the flaky build").evaluate((element) => {
        let opacity = 1;
        for (let node: Element | null = element; node; node = node.parentElement) opacity *= Number(getComputedStyle(node).opacity);
        return opacity;
      }),
    )
    .toBe(1);
};

test("a pairing link in the address connects a plain browser and lists the server's projects live", async () => {
  const page = await playground.isolate();
  const link = await http.createPairingLink(server);
  const pairingUrl = `http://127.0.0.1:${server.port}/pair#token=${encodeURIComponent(link.credential)}`;
  await page.goto(`${appUrl}?pair=${encodeURIComponent(pairingUrl)}`, { waitUntil: "commit", timeout: 30_000 });
  await expectSeededList(page);
  expect(new URL(page.url()).searchParams.has("pair")).toBe(false);

  // A project made after the page connected arrives over the shell subscription.
  await createProject("Gamma project");
  await expectListedProject(page, "Gamma project");
}, 120_000);

test("a pairing link already used says why on the pairing form", async () => {
  const link = await http.createPairingLink(server);
  const pairingUrl = `http://127.0.0.1:${server.port}/pair#token=${encodeURIComponent(link.credential)}`;
  const first = await playground.isolate();
  await first.goto(`${appUrl}?pair=${encodeURIComponent(pairingUrl)}`, { waitUntil: "commit", timeout: 30_000 });
  await expectSeededList(first);
  await first.context().close();

  // another browser opened at the same address: the link's one use is spent
  const page = await playground.isolate();
  playground.expectConsoleErrors(/401 \(Unauthorized\)/);
  await page.goto(`${appUrl}?pair=${encodeURIComponent(pairingUrl)}`, { waitUntil: "commit", timeout: 30_000 });
  const form = page.getByRole("form", { name: "Connect to a server" });
  const alert = form.getByRole("alert");
  await alert.waitFor({ timeout: 60_000 });
  expect(await alert.textContent()).toBe("The pairing link could not be used: The environment credential is invalid.");
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "workspace", "used-pairing-link.png") });
}, 120_000);

test("a paired browser opening a pairing link that cannot be used hears why in a toast", async () => {
  const link = await http.createPairingLink(server);
  const pairingUrl = `http://127.0.0.1:${server.port}/pair#token=${encodeURIComponent(link.credential)}`;
  const page = await playground.isolate();
  await page.goto(`${appUrl}?pair=${encodeURIComponent(pairingUrl)}`, { waitUntil: "commit", timeout: 30_000 });
  await expectSeededList(page);

  // the same link once more (an old address, or a device whose access was revoked): the form is not on screen
  playground.expectConsoleErrors(/401 \(Unauthorized\)/);
  await page.goto(`${appUrl}?pair=${encodeURIComponent(pairingUrl)}`, { waitUntil: "commit", timeout: 30_000 });
  const toast = page.locator("[data-slot='toast-popup']").filter({ hasText: "The pairing link could not be used" });
  await toast.waitFor({ timeout: 60_000 });
  expect(await toast.locator("[data-slot='toast-description']").textContent()).toBe("The environment credential is invalid.");
  expect(await page.getByRole("form", { name: "Connect to a server" }).count()).toBe(0);
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "workspace", "used-pairing-link-paired-browser.png") });
}, 120_000);

test("a plain browser with no server offers the pairing form, its fields inside it on a phone too", async () => {
  const page = await playground.isolate();
  await page.goto(appUrl, { waitUntil: "commit", timeout: 30_000 });
  // a fresh page loads the product build first: slow on a loaded machine
  const form = page.getByRole("form", { name: "Connect to a server" });
  await form.waitFor({ timeout: 60_000 });
  await page.getByRole("button", { name: "Connect" }).click();
  await page.getByText("Enter a pairing link, or a host and a pairing code.").waitFor();
  await page.setViewportSize({ width: 390, height: 844 });
  const edges = await form.evaluate((element) => {
    const button = element.querySelector("button[type=submit]")!.getBoundingClientRect();
    return { left: button.left, right: button.right, fields: [...element.querySelectorAll("input")].map((input) => [input.getBoundingClientRect().left, input.getBoundingClientRect().right]) };
  });
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "workspace", "pairing-form-phone.png") });
  // every field lines up within the Connect button's width: none runs past the form's edge
  for (const [left, right] of edges.fields) expect([left! >= edges.left, right! <= edges.right]).toEqual([true, true]);
});

test("a plain browser with no server: Add project says to connect to a server first, by mouse and by keyboard", async () => {
  const page = await playground.isolate();
  await page.goto(appUrl, { waitUntil: "commit", timeout: 30_000 });
  await page.getByRole("form", { name: "Connect to a server" }).waitFor({ timeout: 60_000 });
  const palette = page.locator("[data-command-palette]");
  const expectConnectFirst = async () => {
    await palette.waitFor();
    await expect.poll(() => palette.getByTestId("command-palette-empty").textContent()).toBe(
      "No environments yet. Connect to a server first: on the home page, enter its pairing link, or its host and pairing code.",
    );
    // no heading over an empty list
    expect(await palette.locator('[data-slot="command-group-label"]').count()).toBe(0);
  };
  await page.getByTestId("sidebar").getByRole("button", { name: "Add project" }).first().click();
  await expectConnectFirst();
  await page.screenshot({ path: join(SCREENSHOT_ROOT, "workspace", "add-project-without-server.png") });
  // typing keeps the same advice rather than "no matches"
  await page.keyboard.type("local");
  await expectConnectFirst();
  // and so does a path, where there is no folder to browse (not "no matching folders") and nothing to add it to
  await page.keyboard.press("Control+a");
  await page.keyboard.type("/tmp/");
  await expectConnectFirst();
  expect(await palette.getByTestId("command-palette-submit").isDisabled()).toBe(true);
  await page.keyboard.press("Escape");
  await palette.waitFor({ state: "detached" });
  // the same from the keyboard: the sidebar's button focused and pressed with Enter
  await page.getByTestId("sidebar").getByRole("button", { name: "Add project" }).first().focus();
  await page.keyboard.press("Enter");
  await expectConnectFirst();
});

test("the desktop's primary server reaches the same project list", async () => {
  const page = await playground.isolate();
  await installDesktopBridgeStandIn(page, server);
  await page.goto(`${appUrl}#/home`, { waitUntil: "commit", timeout: 30_000 });
  await expectSeededList(page);
  expect(new URL(page.url()).hash).toBe("#/");
  await projectList(page).getByText("Investigate the flaky build").click();
  await page.getByTestId("thread-route").waitFor();
  expect(new URL(page.url()).hash).toMatch(/^#\/[^/]+\/thread-/);
}, 120_000);
