// The address of a server thread's route, for every link and navigation to it.
import type { ScopedThreadRef } from "@kavri/client-runtime";

export const threadRoutePath = (ref: ScopedThreadRef): string =>
  `/${encodeURIComponent(ref.environmentId)}/${encodeURIComponent(ref.threadId)}`;
