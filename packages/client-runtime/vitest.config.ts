import { defineConfig } from "vitest/config";

export default defineConfig({ test: { name: "client-runtime", environment: "node", include: ["src/**/*.test.ts"] } });
