// The interface tests' limits of the clock (a test's time, `vi.waitFor`, `expect.poll`, the testing library's
// `findBy…`) are there to end a wait that will never succeed, not to time the interface. scripts/test runs them at a
// lower priority than the checks that wait on real programs, and on a busy machine a process at niceness n gets about
// 1.25^-n of the processor that one at 0 gets (each step of niceness is a weight 1.25 times smaller). So the limits
// stretch by that share: a slow worker is not taken for a missing element, and only wrong states fail.
import { getPriority } from "node:os";

/** How many times longer the clock's limits are for a process at `niceness` (this process's by default). */
export function clockStretch(niceness: number = getPriority()): number {
  return niceness > 0 ? Math.round(1.25 ** Math.min(niceness, 19) * 10) / 10 : 1;
}
