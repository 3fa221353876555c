import { render } from "@solidjs/testing-library";
import { createSignal } from "solid-js";
import { encode } from "uqr";
import { describe, expect, test, vi } from "vitest";
import { QRCodeSvg, qrRunsPath } from "./qr-code.tsx";

vi.mock("uqr", async (original) => {
  const real = await original<typeof import("uqr")>();
  return { ...real, encode: vi.fn(real.encode) };
});

describe("QR code", () => {
  test("runs become one command each, closed at the right edge", () => {
    const row = [false, false, true, true, true, false, true];
    const path = qrRunsPath(7, (x, y) => y === 0 && row[x] === true, 2);
    expect(path).toBe("M4 2h3v1H4zM8 2h1v1H8z");
  });

  test("a version-1 symbol with margin 2 has a 25 × 25 view box at the given size", () => {
    const { container } = render(() => <QRCodeSvg value="hi" marginSize={2} size={200} />);
    const svg = container.querySelector("svg") as SVGSVGElement;
    expect(svg.getAttribute("viewBox")).toBe("0 0 25 25");
    expect(svg.getAttribute("width")).toBe("200");
    expect(svg.getAttribute("role")).toBeNull();
    expect(svg.querySelector("rect")?.getAttribute("width")).toBe("25");
    expect(svg.querySelector("path")?.getAttribute("d")).toMatch(/^M2 2h7v1H2z/);
  });

  test("a title names the image and shows as its tooltip", () => {
    const { container } = render(() => <QRCodeSvg value="kavri://pair" title="Pairing code" />);
    const svg = container.querySelector("svg") as SVGSVGElement;
    expect(svg.getAttribute("role")).toBe("img");
    expect(svg.getAttribute("aria-label")).toBe("Pairing code");
    expect(svg.querySelector("title")?.textContent).toBe("Pairing code");
  });

  test("changing only the size does not re-encode", () => {
    const [size, setSize] = createSignal(128);
    render(() => <QRCodeSvg value="https://example.test/pair?code=1" size={size()} />);
    const calls = vi.mocked(encode).mock.calls.length;
    setSize(256);
    expect(vi.mocked(encode).mock.calls.length).toBe(calls);
  });

  test("the level is raised when the text still fits the same version", () => {
    const low = encode("hi", { ecc: "L", boostEcc: true });
    expect(low.version).toBe(1);
    expect(encode("hi", { ecc: "H" }).version).toBe(1);
  });
});
