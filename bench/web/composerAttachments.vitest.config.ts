import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Runs the paste-to-thumbnail benchmark in the browser tests' chromium against the kit playground.
//   npx vitest run --config bench/web/composerAttachments.vitest.config.ts
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  test: {
    name: "composer-attachments-browser",
    environment: "node",
    include: ["composerAttachments.browser-bench.ts"],
    // the playground built as the product is: the keystrokes cost what they cost a user
    globalSetup: [fileURLToPath(new URL("./productionPlayground.setup.ts", import.meta.url))],
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
});
