import { describe, expect, it } from "vitest";
import { buildExpandedImagePreview, expandedImageCaptionSuffix, expandedImageIndex } from "./expandedImagePreview.logic.ts";

const a = { id: "a", name: "a.png", previewUrl: "blob:a" };
const b = { id: "b", name: "same.png" };
const c = { id: "c", name: "same.png", previewUrl: "blob:c" };
const d = { id: "d", name: "same.png", previewUrl: "blob:d" };

describe("buildExpandedImagePreview", () => {
  it.each([
    ["starts at the chosen image among the showable ones", [a, b, c, d], "d", { images: [{ src: "blob:a", name: "a.png" }, { src: "blob:c", name: "same.png" }, { src: "blob:d", name: "same.png" }], index: 2 }],
    ["tells images of the same name apart by id", [c, d], "c", { images: [{ src: "blob:c", name: "same.png" }, { src: "blob:d", name: "same.png" }], index: 0 }],
    ["the chosen image has no preview", [a, b], "b", null],
    ["the chosen image is not in the list", [a, c], "zz", null],
    ["no image has a preview", [b], "b", null],
    ["no images", [], "a", null],
  ] as const)("%s", (_name, images, selected, expected) => {
    expect(buildExpandedImagePreview(images, selected)).toEqual(expected);
  });
});

describe("paging and caption", () => {
  it.each([
    [0, 1, 3, 1],
    [2, 1, 3, 0],
    [0, -1, 3, 2],
    [1, -7, 3, 0],
    [0, 5, 1, 0],
  ])("start %i, offset %i of %i images shows %i", (start, offset, count, expected) => {
    expect(expandedImageIndex(start, offset, count)).toBe(expected);
  });

  it.each([
    [0, 1, ""],
    [0, 3, " (1/3)"],
    [2, 3, " (3/3)"],
  ])("index %i of %i reads %j", (index, count, expected) => {
    expect(expandedImageCaptionSuffix(index, count)).toBe(expected);
  });
});
