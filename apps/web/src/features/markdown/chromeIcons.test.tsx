import CopyIcon from "lucide-solid/icons/copy";
import WrapTextIcon from "lucide-solid/icons/text-wrap";
import { createRoot } from "solid-js";
import { describe, expect, test } from "vitest";
import { copyIcon, wrapTextIcon } from "./chromeIcons.ts";

describe("chrome icons", () => {
  test.each([
    ["copy", copyIcon, CopyIcon],
    ["wrap", wrapTextIcon, WrapTextIcon],
  ] as const)("the %s icon's copies are separate nodes equal to the icon component's own SVG", (_name, copies, Icon) => {
    const drawn = createRoot((dispose) => {
      const node = Icon({}) as unknown as Element;
      dispose();
      return node;
    });
    const first = copies();
    const second = copies();
    expect(first).not.toBe(second);
    expect(first.isEqualNode(drawn)).toBe(true);
    expect(second.isEqualNode(drawn)).toBe(true);
    expect((first as Element).outerHTML).toContain("<path");
  });
});
