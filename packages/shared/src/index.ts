export * from "./projectPaths.ts";
export * from "./remotePairing.ts";
export * from "./gitRefs.ts";
