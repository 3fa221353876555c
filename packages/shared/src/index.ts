export * from "./projectPaths.ts";
export * from "./remotePairing.ts";
