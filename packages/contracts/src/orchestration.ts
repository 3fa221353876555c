// Orchestration records as the interface sends and receives them.
export * from "./orchestrationReadModel.ts";
export * from "./orchestrationCommands.ts";
export * from "./orchestrationEvents.ts";
export * from "./orchestrationViews.ts";
export * from "./orchestrationRpc.ts";
