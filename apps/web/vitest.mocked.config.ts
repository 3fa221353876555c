import { defineConfig } from "vite";
import web, { moduleMockingTests } from "./vite.config.ts";

// The web test files that replace modules, each in a fresh module cache and jsdom.
export default defineConfig({ ...web, test: { ...web.test, name: "web-mocked", include: moduleMockingTests, exclude: [], isolate: true } });
