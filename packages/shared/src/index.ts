export * from "./projectPaths.ts";
export * from "./remotePairing.ts";
export * from "./gitRefs.ts";
export * from "./lenientJson.ts";
export * from "./semver.ts";
export * from "./smallHelpers.ts";
export * from "./searchRanking.ts";
export * from "./modelOptions.ts";
