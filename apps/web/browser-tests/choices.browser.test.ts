import { expect, test } from "vitest";
import { usePlayground } from "./harness.ts";

const playground = usePlayground("choices");
const active = () => playground.page.evaluate(() => document.activeElement?.id);

test("a radio group without a value: Tab lands on the first enabled radio, arrows select and wrap", async () => {
  const page = await playground.open("choices");
  await page.focus("#before-radios");
  await page.keyboard.press("Tab");
  expect(await active()).toBe("radio-banana");
  await page.keyboard.press("Enter");
  expect(await page.textContent("#radio-value")).toBe("none");
  await page.keyboard.press("ArrowDown");
  expect([await active(), await page.textContent("#radio-value")]).toEqual(["radio-cherry", "cherry"]);
  // from the last radio ArrowDown wraps to the first enabled one, skipping the disabled apple
  await page.keyboard.press("ArrowDown");
  expect([await active(), await page.textContent("#radio-value")]).toEqual(["radio-banana", "banana"]);
  await page.keyboard.press(" ");
  expect(await page.textContent("#radio-value")).toBe("banana");
  expect(await page.$eval("#radio-banana + input", (el) => (el as HTMLInputElement).checked)).toBe(true);
});

test("in right-to-left text ArrowLeft moves forward", async () => {
  const page = await playground.open("choices");
  await page.focus("#rtl-a");
  await page.keyboard.press("ArrowLeft");
  expect(await active()).toBe("rtl-b");
  expect(await page.getAttribute("#rtl-b", "aria-checked")).toBe("true");
});

test("a switch inside a label toggles once per press, on the switch or on the label text", async () => {
  const page = await playground.open("choices");
  await page.click("[role=switch]:has(+ #wrapped)");
  expect(await page.textContent("#wrapped-count")).toBe("1");
  await page.click("#wrap-text");
  expect(await page.textContent("#wrapped-count")).toBe("2");
  expect(await page.getAttribute("[role=switch]:has(+ #wrapped)", "aria-checked")).toBe("false");
});

test("a focused switch toggles on Enter at key down and on Space at key up", async () => {
  const page = await playground.open("choices");
  const control = "[role=switch]:has(+ #wrapped)";
  await page.focus(control);
  await page.keyboard.down("Enter");
  expect(await page.getAttribute(control, "aria-checked")).toBe("true");
  await page.keyboard.up("Enter");
  await page.keyboard.down(" ");
  expect(await page.getAttribute(control, "aria-checked")).toBe("true");
  await page.keyboard.up(" ");
  expect(await page.getAttribute(control, "aria-checked")).toBe("false");
});

test("a separate label names its switch and toggles it once", async () => {
  const page = await playground.open("choices");
  const control = "[role=switch]:has(+ #named)";
  expect(await page.getAttribute(control, "aria-labelledby")).toBe("named-label");
  await page.click("label[for=named]");
  expect(await page.getAttribute(control, "aria-checked")).toBe("false");
});

test("checkboxes: mixed reports the opposite of its value, a controlled one stays, a read-only one ignores presses", async () => {
  const page = await playground.open("choices");
  expect(await page.getAttribute("#mixed-check", "aria-checked")).toBe("mixed");
  await page.click("#mixed-check");
  expect(await page.textContent("#check-reports")).toBe("1");
  await page.click("#controlled-check");
  expect(await page.textContent("#check-reports")).toBe("2");
  expect(await page.getAttribute("#controlled-check", "aria-checked")).toBe("false");
  expect(await page.$eval("#controlled-check + input", (el) => (el as HTMLInputElement).checked)).toBe(false);
  await page.click("#readonly-check");
  await page.focus("#readonly-check");
  await page.keyboard.press(" ");
  expect(await page.textContent("#check-reports")).toBe("2");
  expect(await page.getAttribute("#readonly-check", "aria-checked")).toBe("false");
});

test("a label's text clicks the checkbox once, and a disabled checkbox is skipped by Tab", async () => {
  const page = await playground.open("choices");
  await page.click("text=Checked");
  expect(await page.getAttribute("#plain-check", "aria-checked")).toBe("false");
  await page.click("text=Checked");
  expect(await page.getAttribute("#plain-check", "aria-checked")).toBe("true");
  await page.focus("#readonly-check");
  await page.keyboard.press("Tab");
  // the disabled checkbox after the read-only one is not a tab stop
  expect(await page.evaluate(() => document.activeElement?.getAttribute("role"))).toBe("switch");
});
