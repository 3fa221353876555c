// A registry stand-in for tests whose views never reach an environment: nothing follows, every stream is empty.
import { followStreamOver, type EnvironmentConnectionScope } from "@kavri/client-runtime";

type Follow = (environmentId: string, start: (scope: EnvironmentConnectionScope) => () => void) => () => void;

/** The registry members the client state calls, over one `follow`; by default nothing is ever followed. */
export const environmentScopesOver = (follow: Follow = () => () => undefined) => ({
  entries: new Map<string, unknown>(),
  onEntriesChanged: () => () => undefined,
  follow,
  followStream: <A,>(environmentId: string, stream: (scope: EnvironmentConnectionScope, signal: AbortSignal) => AsyncIterable<A>) =>
    followStreamOver(follow, environmentId, stream),
  runStream: async function* () {
    throw new Error("No environment is reached in this test.");
  },
  stateChanges: () => () => undefined,
});
