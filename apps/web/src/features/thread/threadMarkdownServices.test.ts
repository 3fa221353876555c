import { afterEach, expect, test } from "vitest";
import { settingsStore } from "../../state/clientSettingsStore.ts";
import { threadMarkdownServices } from "./threadMarkdownServices.ts";

const services = () => threadMarkdownServices(async () => "vscode" as never);

afterEach(() => settingsStore.updateClientSettings({ wordWrap: true }));

test("code blocks and tables start from the wordWrap setting as it is when they mount", () => {
  settingsStore.updateClientSettings({ wordWrap: false });
  expect(services().getWordWrap()).toBe(false);
  settingsStore.updateClientSettings({ wordWrap: true });
  expect(services().getWordWrap()).toBe(true);
});
