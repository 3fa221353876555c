import { createSignal } from "solid-js";
import { render } from "solid-js/web";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { ZoomIndicator } from "./PreviewChrome.tsx";

beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

test("hidden when it mounts; a zoom change shows the new percentage for 1.5 s; a change under 0.001 shows nothing", () => {
  const host = document.createElement("div");
  document.body.append(host);
  const [zoom, setZoom] = createSignal(1);
  const dispose = render(() => <ZoomIndicator zoomFactor={zoom()} />, host);
  const pill = () => host.querySelector<HTMLElement>("[data-testid='preview-zoom-pill']")!;
  expect(pill().dataset["shown"]).toBe("false");

  setZoom(1.1);
  expect([pill().dataset["shown"], pill().textContent]).toEqual(["true", "110%"]);
  vi.advanceTimersByTime(1000);
  // A second change restarts the time it stays.
  setZoom(1.25);
  vi.advanceTimersByTime(1000);
  expect([pill().dataset["shown"], pill().textContent]).toEqual(["true", "125%"]);
  vi.advanceTimersByTime(500);
  expect([pill().dataset["shown"], pill().textContent]).toEqual(["false", "125%"]);

  setZoom(1.2504);
  expect(pill().dataset["shown"]).toBe("false");
  dispose();
});
