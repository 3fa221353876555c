// Runs in a worker: code highlighted to HTML through the page's own highlighter module (the same grammars, themes
// and plain-text retry), so compiling a grammar and matching its rules never hold the page's thread.
import { getSyntaxHighlighterPromise, highlightCodeToHtml, type HighlightedHtml } from "./syntaxHighlighting.ts";

export interface HighlightRequest {
  readonly id: number;
  readonly code: string;
  readonly language: string;
  readonly themeName: string;
}

/** `highlighted` null: the highlighter could not load, or even plain text failed. */
export interface HighlightReply {
  readonly id: number;
  readonly highlighted: HighlightedHtml | null;
}

export async function answerHighlightRequest(request: HighlightRequest): Promise<HighlightReply> {
  try {
    const highlighter = await getSyntaxHighlighterPromise(request.language);
    return { id: request.id, highlighted: highlightCodeToHtml(highlighter, request.code, request.language, request.themeName) };
  } catch {
    return { id: request.id, highlighted: null };
  }
}

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<HighlightRequest>) => void) | null;
  postMessage: (message: HighlightReply) => void;
};

// only when loaded as a worker (tests import the answer alone)
if (typeof window === "undefined" && typeof scope.postMessage === "function") {
  scope.onmessage = (event) => {
    void answerHighlightRequest(event.data).then((reply) => scope.postMessage(reply));
  };
}
