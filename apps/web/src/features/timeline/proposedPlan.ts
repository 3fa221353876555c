// The pure half of the proposed-plan card: its title, the text shown under it, the collapsed preview, and the
// file name and form of an exported plan.

const HEADING = /^ {0,3}#{1,6} (.*)$/;

export const proposedPlanTitle = (markdown: string): string | null => {
  for (const line of markdown.split("\n")) {
    const match = HEADING.exec(line);
    if (match) {
      const title = match[1]!.trim();
      return title.length > 0 ? title : null;
    }
  }
  return null;
};

export const stripDisplayedPlanMarkdown = (markdown: string): string => {
  const lines = markdown.replace(/\s+$/, "").split("\n");
  let at = 0;
  if (lines.length > 0 && HEADING.test(lines[0]!)) at = 1;
  while (at < lines.length && lines[at]!.trim() === "") at += 1;
  const next = at < lines.length ? HEADING.exec(lines[at]!) : null;
  if (next && next[1]!.trim().toLowerCase() === "summary") {
    at += 1;
    while (at < lines.length && lines[at]!.trim() === "") at += 1;
  }
  return lines.slice(at).join("\n");
};

export const PLAN_COLLAPSE_CHARS = 900;
export const PLAN_COLLAPSE_LINES = 20;
export const PLAN_PREVIEW_LINES = 10;

export const canCollapsePlan = (markdown: string): boolean =>
  markdown.length > PLAN_COLLAPSE_CHARS || markdown.split("\n").length > PLAN_COLLAPSE_LINES;

export const buildCollapsedProposedPlanPreviewMarkdown = (markdown: string, options: { readonly maxLines?: number } = {}): string => {
  const maxLines = options.maxLines ?? 8;
  const lines = stripDisplayedPlanMarkdown(markdown)
    .split("\n")
    .map((line) => line.replace(/\s+$/, ""));
  const kept: Array<string> = [];
  let nonBlank = 0;
  let index = 0;
  for (; index < lines.length && nonBlank < maxLines; index += 1) {
    kept.push(lines[index]!);
    if (lines[index]!.trim() !== "") nonBlank += 1;
  }
  const more = lines.slice(index).some((line) => line.trim() !== "");
  while (kept.length > 0 && kept[kept.length - 1]!.trim() === "") kept.pop();
  let preview = kept.join("\n");
  if (preview === "") preview = proposedPlanTitle(markdown) ?? "Plan preview unavailable.";
  return more ? `${preview}\n\n...` : preview;
};

export const buildProposedPlanMarkdownFilename = (markdown: string): string => {
  const base = (proposedPlanTitle(markdown) ?? "plan")
    .toLowerCase()
    .replace(/[`'".,!?()[\]{}]/g, "")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return `${base === "" ? "plan" : base}.md`;
};

export const normalizePlanMarkdownForExport = (markdown: string): string => `${markdown.replace(/\s+$/, "")}\n`;

export const downloadPlanAsTextFile = (filename: string, contents: string): void => {
  const url = URL.createObjectURL(new Blob([contents], { type: "text/markdown;charset=utf-8" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = filename;
  link.click();
  URL.revokeObjectURL(url);
};
