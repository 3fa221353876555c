// A query result of the environment sets as the settings views read it: its value (or the last one while it fails
// or reloads), the error it failed with, and whether it is asking.
import { Result } from "@effect-atom/atom";
import { Cause } from "effect";
import type { Accessor } from "solid-js";

/** The value of a query result, or of the last success it still holds while it fails or reloads. */
const latestSuccess = <A>(result: Result.Result<unknown, unknown>): A | undefined => {
  if (Result.isSuccess(result)) return result.value as A;
  if (Result.isFailure(result) && result.previousSuccess._tag === "Some") return result.previousSuccess.value.value as A;
  return undefined;
};

/** The three reads of a query result. */
export const queryView = <A>(result: Accessor<Result.Result<unknown, unknown>>) => ({
  get value(): A | undefined {
    return latestSuccess<A>(result());
  },
  get loading(): boolean {
    return result().waiting;
  },
  get error(): unknown {
    const current = result();
    return Result.isFailure(current) ? Cause.squash(current.cause) : undefined;
  },
});
