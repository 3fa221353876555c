export * from "./ContentEditable.tsx";
export * from "./EditorDecorators.tsx";
export * from "./EditorErrorBoundary.tsx";
export * from "./EditorHost.tsx";
export * from "./editorAccessors.ts";
export * from "./plugins.tsx";
