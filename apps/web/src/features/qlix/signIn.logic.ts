// The two sign-ins the pool settings page runs, as loops over injected calls so that their rules (deadline, which
// answers continue, which end the flow and with what notice) hold apart from the page and its clock.
import { describeQlixFailure, errorMessageOr } from "./settings.logic.ts";

export interface SignInNotice {
  readonly type: "success" | "error" | "warning";
  readonly title: string;
  readonly description?: string;
}

interface Clock {
  readonly now: () => number;
  readonly sleep: (ms: number) => Promise<void>;
}

export const VORN_SIGN_IN_DEADLINE_MS = 300_000;
export const VORN_POLL_INTERVAL_MS = 1_500;

export interface VornSignInCalls extends Clock {
  readonly begin: () => Promise<{ readonly url: string; readonly state: string }>;
  readonly open: (url: string) => Promise<unknown>;
  readonly poll: (state: string) => Promise<{ readonly status: string; readonly accessToken?: string | undefined; readonly error?: string | undefined }>;
  /** Links the row's environment with the access token; rejects with the server's refusal. */
  readonly link: (accessToken: string) => Promise<unknown>;
  readonly notify: (notice: SignInNotice) => void;
  /** After a successful link, so the row reads the new state. */
  readonly linked: () => void;
}

/** The maker's sign-in: begin on the local server, wait for its callback, then link the row's environment. */
export async function runVornSignIn(label: string, calls: VornSignInCalls): Promise<void> {
  let begun: { readonly url: string; readonly state: string };
  try {
    begun = await calls.begin();
  } catch (error) {
    calls.notify({ type: "error", title: "Could not start the Vorn sign-in", description: describeQlixFailure(error, "The local server refused.") });
    return;
  }
  calls.open(begun.url).catch(() => undefined);
  const deadline = calls.now() + VORN_SIGN_IN_DEADLINE_MS;
  while (calls.now() < deadline) {
    await calls.sleep(VORN_POLL_INTERVAL_MS);
    let answer: Awaited<ReturnType<VornSignInCalls["poll"]>>;
    try {
      answer = await calls.poll(begun.state);
    } catch {
      continue;
    }
    if (answer.status === "pending") continue;
    if (answer.status !== "ready" || !answer.accessToken) {
      calls.notify({ type: "error", title: "Vorn sign-in did not complete", description: answer.error ?? "Start it again from Settings." });
      return;
    }
    try {
      await calls.link(answer.accessToken);
    } catch (error) {
      calls.notify({ type: "error", title: "Could not link QLIX", description: describeQlixFailure(error, "Vorn refused the link.") });
      return;
    }
    calls.notify({ type: "success", title: `${label} is linked to QLIX` });
    calls.linked();
    return;
  }
  calls.notify({ type: "warning", title: "The Vorn sign-in timed out" });
}

export const CODEX_SIGN_IN_DEADLINE_MS = 900_000;
export const CODEX_POLL_INTERVAL_MS = 2_000;

export interface CodexSignInCalls extends Clock {
  readonly begin: () => Promise<{ readonly loginId: string; readonly url: string; readonly code: string }>;
  readonly open: (url: string) => Promise<unknown>;
  readonly poll: (loginId: string) => Promise<{ readonly status: string; readonly slot?: number | undefined; readonly error?: string | undefined }>;
  /** False once the row is gone: the loop then stops without a notice. */
  readonly alive: () => boolean;
  /** The address and code to show while the sign-in waits. */
  readonly waiting: (prompt: { readonly url: string; readonly code: string }) => void;
  readonly notify: (notice: SignInNotice) => void;
  readonly added: () => void;
}

/** Codex's device-code sign-in on the section's environment; the waiting state is the caller's to clear after. */
export async function runCodexSignIn(calls: CodexSignInCalls): Promise<void> {
  let begun: { readonly loginId: string; readonly url: string; readonly code: string };
  try {
    begun = await calls.begin();
  } catch (error) {
    calls.notify({ type: "error", title: "Could not start the Codex sign-in", description: errorMessageOr(error, "The environment refused.") });
    return;
  }
  calls.waiting({ url: begun.url, code: begun.code });
  calls.open(begun.url).catch(() => undefined);
  const deadline = calls.now() + CODEX_SIGN_IN_DEADLINE_MS;
  while (calls.alive() && calls.now() < deadline) {
    await calls.sleep(CODEX_POLL_INTERVAL_MS);
    if (!calls.alive()) return;
    let answer: Awaited<ReturnType<CodexSignInCalls["poll"]>>;
    try {
      answer = await calls.poll(begun.loginId);
    } catch {
      continue;
    }
    if (answer.status === "pending") continue;
    if (answer.status === "ready") {
      calls.notify({ type: "success", title: answer.slot === undefined ? "Added Codex slot" : `Added Codex slot ${answer.slot}` });
      calls.added();
    } else {
      calls.notify({ type: "error", title: "The Codex sign-in did not complete", description: answer.error ?? "Start it again." });
    }
    return;
  }
}
