import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Runs the Enter-to-message benchmark in the browser tests' chromium against the kit playground.
//   npx vitest run --config bench/web/chatSend.vitest.browser.config.ts
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "chat-send-browser",
    environment: "node",
    include: ["chatSend.browser-bench.ts"],
    globalSetup: [fileURLToPath(new URL("../../apps/web/browser-tests/global-setup.ts", import.meta.url))],
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
