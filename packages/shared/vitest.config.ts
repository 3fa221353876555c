import { defineConfig } from "vitest/config";

// Files share one module cache per worker: loading the modules again for every file cost several times the tests
// themselves. The tests do not rely on fresh module state.
export default defineConfig({ test: { name: "shared", environment: "node", include: ["src/**/*.test.ts"], isolate: false } });
