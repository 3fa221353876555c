// The editor box's classes, shared by the editor and the still box that holds its place while its chunk loads.
export const EDITOR_CLASS =
  "block max-h-50 min-h-17.5 w-full overflow-y-auto whitespace-pre-wrap wrap-break-word bg-transparent leading-relaxed text-foreground focus:outline-none";
