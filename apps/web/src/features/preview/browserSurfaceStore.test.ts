import { describe, expect, it } from "vitest";
import { acquireBrowserSurface, browserSurfaceStore } from "./browserSurfaceStore.ts";

const RECT = { x: 10, y: 20, width: 300, height: 200 };
const CONTENT = { x: 0, y: 0, width: 600, height: 400, scale: 1, scrollLeft: 0, scrollTop: 0 };
let next = 0;
const tab = () => `tab-${++next}`;
const read = (id: string) => browserSurfaceStore.getState()[id]!;

describe("surface ownership", () => {
  it("the latest claimer wins; the slot that lost learns it on its next present and may take the tab back", () => {
    const id = tab();
    const panel = acquireBrowserSurface(id);
    expect(panel.present(RECT, true)).toBe(true);
    expect(read(id)).toMatchObject({ rect: RECT, visible: true, fitSourceContent: false });

    const player = acquireBrowserSurface(id, true);
    // Taken over: hidden until the new owner presents, the rectangle carried over.
    expect(read(id)).toMatchObject({ rect: RECT, visible: false, fitSourceContent: true });
    expect(panel.present({ ...RECT, width: 999 }, true)).toBe(false);
    expect(read(id).rect).toEqual(RECT);
    expect(player.present({ x: 0, y: 0, width: 320, height: 200 }, true, 12)).toBe(true);
    expect(read(id)).toMatchObject({ visible: true, cornerRadius: 12 });

    // Only the owner releases; a release hides the page and leaves fit mode, keeping the rectangle.
    panel.release();
    expect(read(id).visible).toBe(true);
    player.release();
    expect(read(id)).toMatchObject({ visible: false, fitSourceContent: false, owner: null, rect: { x: 0, y: 0, width: 320, height: 200 } });
    expect(player.present(RECT, true)).toBe(false);
  });

  it("a fitting slot keeps the size the page had when it was taken, not its own shrunken layout", () => {
    const id = tab();
    acquireBrowserSurface(id).present(RECT, true);
    browserSurfaceStore.presentContent(id, CONTENT);
    acquireBrowserSurface(id, true);
    expect(read(id).fittedSourceContent).toEqual(CONTENT);
    browserSurfaceStore.presentContent(id, { ...CONTENT, width: 320, height: 200, scale: 0.5 });
    expect(read(id).fittedSourceContent).toEqual(CONTENT);

    // Taken before any content: the first content to arrive is the one to keep.
    const fresh = tab();
    acquireBrowserSurface(fresh, true);
    expect(read(fresh).fittedSourceContent).toBeNull();
    browserSurfaceStore.presentContent(fresh, CONTENT);
    browserSurfaceStore.presentContent(fresh, { ...CONTENT, width: 10 });
    expect(read(fresh).fittedSourceContent).toEqual(CONTENT);
  });

  it("unchanged presents and contents notify nobody", () => {
    const id = tab();
    const lease = acquireBrowserSurface(id);
    lease.present(RECT, true);
    browserSurfaceStore.presentContent(id, CONTENT);
    let notified = 0;
    const stop = browserSurfaceStore.subscribe(() => (notified += 1));
    lease.present({ ...RECT }, true);
    browserSurfaceStore.presentContent(id, { ...CONTENT });
    stop();
    expect(notified).toBe(0);
  });
});
