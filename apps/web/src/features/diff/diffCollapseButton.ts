// The collapse button of a diff file header, shared by both renderers: plain DOM, since the headers are drawn
// outside Solid (inside the code view's shadow tree, or into reused row elements).
import type { DiffChangeTone } from "../../lib/diffRendering.ts";

const TONE_CLASS = { added: "text-success", removed: "text-destructive", modified: "text-warning" } as const;

export const diffCollapseButton = (path: string, collapsed: boolean, tone: DiffChangeTone, onToggle: () => void): HTMLButtonElement => {
  const button = document.createElement("button");
  button.type = "button";
  button.className = `diff-collapse-toggle ${TONE_CLASS[tone]}`;
  button.setAttribute("aria-label", `${collapsed ? "Expand" : "Collapse"} ${path}`);
  button.setAttribute("aria-expanded", collapsed ? "false" : "true");
  button.title = collapsed ? "Expand diff" : "Collapse diff";
  button.textContent = collapsed ? "▸" : "▾";
  button.addEventListener("click", (event) => {
    event.stopPropagation();
    onToggle();
  });
  return button;
};
