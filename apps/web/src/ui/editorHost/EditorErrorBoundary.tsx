import { ErrorBoundary, type JSX } from "solid-js";

export type ErrorBoundaryType = (props: { onError: (error: Error) => void; children: JSX.Element }) => JSX.Element;

const toError = (value: unknown): Error => (value instanceof Error ? value : new Error(String(value)));

/** The default boundary around a decorator's view: reports the error and shows a plain red notice instead. */
export const EditorErrorBoundary: ErrorBoundaryType = (props) => (
  <ErrorBoundary
    fallback={(thrown) => {
      const error = toError(thrown);
      try {
        props.onError(error);
      } catch (rethrown) {
        // A handler that rethrows must not take the notice down with it.
        console.error(rethrown);
      }
      return <div style={{ border: "1px solid #f00", color: "#f00", padding: "8px" }}>An error was thrown.</div>;
    }}
  >
    {props.children}
  </ErrorBoundary>
);
