export * from "./engine.ts";
export * from "./registers.ts";
