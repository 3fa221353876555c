// Route changes run as view transitions in chromium against a real `kavri serve`: a click in the sidebar starts one
// whose old view is the page before the navigation and whose new view is the routed thread; what was typed in a
// thread's composer survives the trip away and back; history steps and reduced motion navigate without one.
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";
import { useRealWorkspace } from "./realWorkspace.ts";

const playground = usePlayground("route-transitions", { viewport: { width: 1200, height: 800 } });
const workspace = useRealWorkspace();

interface Recorded {
  readonly from: string;
  readonly to: string | null;
  readonly finished: boolean;
}

/** Records every view transition the page starts: the address before it and once its update has run. */
const recordTransitions = (page: Page) =>
  page.addInitScript(() => {
    const log: Array<{ from: string; to: string | null; finished: boolean }> = [];
    (window as unknown as { transitions: typeof log }).transitions = log;
    const native = Document.prototype.startViewTransition;
    if (typeof native !== "function") return;
    Document.prototype.startViewTransition = function (this: Document, update?: unknown) {
      const entry = { from: location.hash, to: null as string | null, finished: false };
      log.push(entry);
      const run = update as () => Promise<void>;
      const transition = native.call(this, async () => {
        await run();
        entry.to = location.hash;
      });
      transition.finished.then(() => (entry.finished = true), () => undefined);
      (window as unknown as { lastTransition: ViewTransition }).lastTransition = transition;
      return transition;
    } as typeof native;
  });
const transitions = (page: Page) => page.evaluate(() => (window as unknown as { transitions: Recorded[] }).transitions);
const row = (page: Page, threadId: string) => page.locator(`li[data-thread-key$=":${threadId}"] [data-slot="thread-row"]`).first();
const composerBox = (page: Page) => page.getByTestId("thread-composer").getByRole("textbox").first();

test("a sidebar click runs as a view transition, and the thread view keeps its state across them", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Harbor");
  const first = await w.thread(projectId, "Chart the harbor");
  const second = await w.thread(projectId, "Dredge the channel");
  const page = await playground.isolate({ viewport: { width: 1200, height: 800 } });
  await recordTransitions(page);
  await w.open(page, "/");
  await row(page, first).waitFor({ timeout: 60_000 });
  expect(await transitions(page)).toEqual([]);

  await row(page, first).click();
  await page.waitForFunction(() => (window as unknown as { transitions: Recorded[] }).transitions[0]?.finished === true);
  const [opened] = await transitions(page);
  expect(opened).toEqual({ from: "#/", to: expect.stringContaining(first), finished: true });
  await composerBox(page).waitFor({ timeout: 30_000 });
  await composerBox(page).fill("Soundings at dawn");

  await row(page, second).click();
  await page.waitForFunction((id) => location.hash.includes(id), second);
  await row(page, first).click();
  await page.waitForFunction((id) => location.hash.includes(id), first);
  await page.getByTestId("thread-composer").getByText("Soundings at dawn").waitFor({ timeout: 10_000 });
  expect((await transitions(page)).map((entry) => entry.to)).toEqual([
    expect.stringContaining(first),
    expect.stringContaining(second),
    expect.stringContaining(first),
  ]);

  // Back runs through the browser's history: the router shows the previous thread without a transition.
  const before = (await transitions(page)).length;
  await page.goBack();
  await page.waitForFunction((id) => location.hash.includes(id), second);
  await row(page, second).waitFor();
  expect(await transitions(page)).toHaveLength(before);
}, 180_000);

test("a route transition fades out only the routed pane's old image: the window and the sidebar are not captured", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Estuary");
  const first = await w.thread(projectId, "Sound the bar");
  const second = await w.thread(projectId, "Mark the shoals");
  const page = await playground.isolate({ viewport: { width: 1200, height: 800 } });
  await recordTransitions(page);
  await w.open(page, "/");
  await row(page, first).click({ timeout: 60_000 });
  await page.waitForFunction(() => (window as unknown as { transitions: Recorded[] }).transitions[0]?.finished === true);
  expect(await page.evaluate(() => document.documentElement.dataset["routeTransition"])).toBeUndefined();

  await row(page, second).click();
  const during = await page.evaluate(async () => {
    const transition = (window as unknown as { lastTransition: ViewTransition }).lastTransition;
    await transition.ready;
    const pane = document.querySelector("main[data-slot='sidebar-inset']")!.getBoundingClientRect();
    const group = getComputedStyle(document.documentElement, "::view-transition-group(kavri-route-pane)");
    return {
      mark: document.documentElement.dataset["routeTransition"],
      animated: [
        ...new Set(
          document
            .getAnimations()
            .map((animation) => (animation.effect as KeyframeEffect | null)?.pseudoElement ?? "")
            .filter((pseudo) => pseudo.startsWith("::view-transition")),
        ),
      ].sort(),
      group: { width: group.width, height: group.height },
      pane: { width: `${pane.width}px`, height: `${pane.height}px` },
    };
  });
  expect(during.mark).toBe("entering");
  expect(during.animated).toEqual(["::view-transition-old(kavri-route-pane)"]);
  expect(during.group).toEqual(during.pane);
  await page.waitForFunction(() => (window as unknown as { transitions: Recorded[] }).transitions[1]?.finished === true);
  expect(await page.evaluate(() => document.documentElement.dataset["routeTransition"])).toBeUndefined();
  await page.getByTestId("thread-title").filter({ hasText: "Mark the shoals" }).waitFor({ timeout: 30_000 });
}, 180_000);

// On a wide screen the composer slides down by itself; on a narrow one its docking is a view transition of its own,
// the only time the composer and the headline carry their transition names.
test.each([
  { screen: "wide", width: 1200, project: "Lagoon", dock: null },
  {
    screen: "narrow",
    width: 500,
    project: "Inlet",
    dock: [
      "::view-transition-group(kavricode-mobile-composer)",
      "::view-transition-new(kavricode-mobile-composer)",
      "::view-transition-old(kavricode-mobile-composer)",
      "::view-transition-old(kavricode-mobile-draft-headline)",
    ],
  },
])("on a $screen screen a draft's first send hands over to its thread in a transition of the routed pane alone", async ({ width, project, dock }) => {
  const w = workspace();
  await w.gitProject(project);
  const page = await playground.isolate({ viewport: { width: 1200, height: 800 } });
  await recordTransitions(page);
  // What each transition animates, read once it is ready.
  await page.addInitScript(() => {
    const animated: string[][] = [];
    (window as unknown as { animatedByTransition: string[][] }).animatedByTransition = animated;
    const native = Document.prototype.startViewTransition;
    Document.prototype.startViewTransition = function (this: Document, update?: unknown) {
      const transition = native.call(this, update as () => Promise<void>);
      const index = animated.push([]) - 1;
      transition.ready.then(
        () =>
          (animated[index] = [
            ...new Set(
              document
                .getAnimations()
                .map((animation) => (animation.effect as KeyframeEffect | null)?.pseudoElement ?? "")
                .filter((pseudo) => pseudo.startsWith("::view-transition")),
            ),
          ].sort()),
        () => undefined,
      );
      return transition;
    } as typeof native;
  });
  await w.open(page, "/");
  await page.getByRole("button", { name: "Filter threads by project" }).click({ timeout: 60_000 });
  await page.getByTestId("project-scope-menu").getByRole("menuitemradio", { name: project, exact: true }).click();
  await page.getByTestId("sidebar").getByRole("button", { name: "New thread" }).click();
  // The draft is open once the route's own transition to it has ended.
  await page.waitForFunction(() => {
    const log = (window as unknown as { transitions: Recorded[] }).transitions;
    return location.hash.startsWith("#/draft/") && log.length > 0 && log.every((entry) => entry.finished);
  });
  await page.setViewportSize({ width, height: 800 });
  const box = page.getByTestId("thread-composer").getByTestId("composer-editor");
  await box.waitFor({ timeout: 60_000 });
  // At rest nothing on the draft's screen carries a transition name of its own (the document's own is "root").
  const named = () =>
    page.evaluate(() =>
      [...document.body.querySelectorAll("*")]
        .filter((element) => getComputedStyle(element).viewTransitionName !== "none")
        .map((element) => `${element.tagName} ${getComputedStyle(element).viewTransitionName}`),
    );
  expect(await named()).toEqual([]);
  const before = (await transitions(page)).length;
  await box.click();
  await page.keyboard.type("Chart the waters");
  // (Enter starts a new line on a narrow screen, as on a phone's keyboard)
  await page.getByTestId("thread-composer").getByRole("button", { name: "Send message" }).click();
  await page.waitForFunction(
    (count) => {
      const log = (window as unknown as { transitions: Recorded[] }).transitions;
      return log.length > count && log.at(-1)!.finished && !location.hash.includes("/draft/");
    },
    before,
    { timeout: 60_000 },
  );
  const started = (await transitions(page)).slice(before);
  const animated = (await page.evaluate(() => (window as unknown as { animatedByTransition: string[][] }).animatedByTransition)).slice(before);
  const handover = started.at(-1)!;
  expect(handover.from).toContain("/draft/");
  expect(handover.to).not.toContain("/draft/");
  expect(animated.at(-1)).toEqual(["::view-transition-old(kavri-route-pane)"]);
  // The docking's own transition, on the draft's address, came first where there is one.
  expect(started.length).toBe(dock ? 2 : 1);
  if (dock) {
    expect(started[0]).toMatchObject({ from: handover.from, to: handover.from });
    expect(animated[0]).toEqual(dock);
  }
  await page.getByTestId("thread-route").getByText("Chart the waters", { exact: true }).first().waitFor({ timeout: 30_000 });
  expect(await named()).toEqual([]);
}, 180_000);

test("under reduced motion the routes change without a transition", async () => {
  const w = workspace();
  const { projectId } = await w.gitProject("Quay");
  const threadId = await w.thread(projectId, "Moor the barge");
  const page = await playground.isolate({ viewport: { width: 1200, height: 800 }, reducedMotion: "reduce" });
  await recordTransitions(page);
  await w.open(page, "/");
  await row(page, threadId).click({ timeout: 60_000 });
  await page.waitForFunction((id) => location.hash.includes(id), threadId);
  await page.getByTestId("thread-composer").waitFor({ timeout: 30_000 });
  expect(await transitions(page)).toEqual([]);
}, 120_000);
