export * from "./baseSchemas.ts";
