import { render } from "solid-js/web";
import { describe, expect, it } from "vitest";
import { PERSISTED_STATE_KEY, uiStateStore } from "../../state/uiStateStore.ts";
import { TimelineRowProvider } from "./timelineRowContext.tsx";
import { testRowContext } from "./testRowContext.ts";
import { TurnChangedFiles } from "./TurnChangedFiles.tsx";

const context = testRowContext({ latestTurnId: "turn-2", onOpenTurnDiff: () => {} });

const files = [{ path: "src/a.ts", kind: "modified", additions: 2, deletions: 1 }];

const mount = (turnId: string) => {
  const host = document.createElement("div");
  document.body.append(host);
  const dispose = render(
    () => (
      <TimelineRowProvider value={context}>
        <TurnChangedFiles turnId={turnId} files={files} />
      </TimelineRowProvider>
    ),
    host,
  );
  const header = () => host.querySelector<HTMLButtonElement>("button[aria-expanded]")!;
  return { header, unmount: () => (dispose(), host.remove()) };
};

describe("the changed-files card's open or closed choice", () => {
  it("outlives the row and the page: a closed latest card stays closed, an opened older one stays open", () => {
    const latest = mount("turn-2");
    expect(latest.header().getAttribute("aria-expanded")).toBe("true");
    latest.header().click();
    latest.unmount();
    const older = mount("turn-1");
    expect(older.header().getAttribute("aria-expanded")).toBe("false");
    older.header().click();
    older.unmount();

    expect(mount("turn-2").header().getAttribute("aria-expanded")).toBe("false");
    expect(mount("turn-1").header().getAttribute("aria-expanded")).toBe("true");
    uiStateStore().flush();
    expect(JSON.parse(localStorage.getItem(PERSISTED_STATE_KEY)!).threadChangedFilesExpandedById).toEqual({ "env:thread": { "turn-2": false, "turn-1": true } });
  });
});
