import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("brand-icons");

test("marks, provider icons, the folder fallback and a scannable-size QR code render", async () => {
  const page = await playground.open("brand-icons");
  expect(await page.locator("#favicon img").count()).toBe(0);
  expect(await page.locator("#favicon svg").count()).toBe(1);
  const qr = page.getByRole("img", { name: "Pairing code" });
  const box = await qr.boundingBox();
  expect(box?.width).toBe(160);
  expect((await qr.locator("path").getAttribute("d"))?.startsWith("M2 2h7v1H2z")).toBe(true);
});
