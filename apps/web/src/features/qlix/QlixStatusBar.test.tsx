import { cleanup, render, screen } from "@solidjs/testing-library";
import { afterEach, expect, it } from "vitest";
import { AMBIENT_QUOTES, AMBIENT_QUOTE_STORAGE_KEY } from "./ambientQuote.ts";
import { QlixStatusBar } from "./QlixStatusBar.tsx";
import type { QlixStatusBarProps } from "./statusBarModel.logic.ts";

afterEach(() => {
  cleanup();
  localStorage.clear();
});

it("shows a due quote as shimmering text", async () => {
  // due long ago: the quote shows at once
  localStorage.setItem(AMBIENT_QUOTE_STORAGE_KEY, "1");
  const model = {
    visible: true,
    compact: false,
    active: { label: "Work account", plan: null },
    activeWindows: [],
    codexWindows: [],
    ambientQuotesEnabled: true,
    workingThreads: 0,
    receivingDonation: false,
    donorName: null,
    showResetCountdowns: false,
    proxyStatus: null,
    repository: null,
    timeTodaySeconds: null,
    serverVersion: null,
    lifetimeSpendUsd: null,
    appVersion: "1.0.0",
    latestVersion: null,
    versionsDiffer: false,
    environmentLabel: "This machine",
    onOpenAccounts: () => undefined,
  } as unknown as QlixStatusBarProps;
  render(() => <QlixStatusBar model={model} />);
  await screen.findByRole("status");
  const shimmering = () => document.querySelector<HTMLElement>('[data-slot="qlix-quote"] .t-shimmer');
  await expect.poll(shimmering).not.toBeNull();
  const shimmer = shimmering()!;
  expect(AMBIENT_QUOTES).toContain(shimmer.textContent);
  expect(shimmer.dataset["text"]).toBe(shimmer.textContent);
});
