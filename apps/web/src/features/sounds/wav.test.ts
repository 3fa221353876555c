import { describe, expect, it } from "vitest";
import { encodeWavMono } from "./wav.ts";

const text = (bytes: Uint8Array, at: number) => String.fromCharCode(...bytes.slice(at, at + 4));

describe("encodeWavMono", () => {
  it("writes a bare header for no samples", () => {
    const bytes = encodeWavMono([], 22_050);
    const view = new DataView(bytes.buffer);
    expect(bytes.byteLength).toBe(44);
    expect(bytes.buffer).toBeInstanceOf(ArrayBuffer);
    expect([text(bytes, 0), text(bytes, 8), text(bytes, 12), text(bytes, 36)]).toEqual(["RIFF", "WAVE", "fmt ", "data"]);
    expect(view.getUint32(4, true)).toBe(36);
    expect(view.getUint32(40, true)).toBe(0);
  });

  it("describes 16-bit mono PCM at the given rate", () => {
    const bytes = encodeWavMono([0, 0.5, -0.5], 44_100);
    const view = new DataView(bytes.buffer);
    expect(bytes.byteLength).toBe(50);
    expect(view.getUint32(4, true)).toBe(42);
    expect(view.getUint32(16, true)).toBe(16);
    expect(view.getUint16(20, true)).toBe(1);
    expect(view.getUint16(22, true)).toBe(1);
    expect(view.getUint32(24, true)).toBe(44_100);
    expect(view.getUint32(28, true)).toBe(88_200);
    expect(view.getUint16(32, true)).toBe(2);
    expect(view.getUint16(34, true)).toBe(16);
    expect(view.getUint32(40, true)).toBe(6);
  });

  it.each([
    [1, 32_767],
    [-1, -32_768],
    [1.5, 32_767],
    [-3, -32_768],
    [0, 0],
    [0.5, 16_384],
    [-0.5, -16_384],
  ])("writes %d as %d", (sample, expected) => {
    expect(new DataView(encodeWavMono([sample], 8_000).buffer).getInt16(44, true)).toBe(expected);
  });

  it.each([0, -1, Number.NaN, Number.POSITIVE_INFINITY])("refuses the sample rate %d", (rate) => {
    expect(() => encodeWavMono([0], rate)).toThrow(`A WAV sample rate must be positive, received ${rate}.`);
  });
});
