import { describe, expect, it } from "vitest";
import {
  buildCollapsedProposedPlanPreviewMarkdown,
  buildProposedPlanMarkdownFilename,
  canCollapsePlan,
  normalizePlanMarkdownForExport,
  proposedPlanTitle,
  stripDisplayedPlanMarkdown,
} from "./proposedPlan.ts";

describe("proposed plan", () => {
  it("takes the first heading as title and drops it and a Summary heading from the body", () => {
    const plan = "# Fix the login (v2)\n\n## Summary\n\nFirst step.\n\n## Steps\n- a\n";
    expect(proposedPlanTitle(plan)).toBe("Fix the login (v2)");
    expect(stripDisplayedPlanMarkdown(plan)).toBe("First step.\n\n## Steps\n- a");
    expect(proposedPlanTitle("no heading here")).toBeNull();
  });

  it("collapses 21 short lines but not 20 lines of 40 characters", () => {
    expect(canCollapsePlan(Array.from({ length: 21 }, () => "- x").join("\n"))).toBe(true);
    expect(canCollapsePlan(Array.from({ length: 20 }, () => "y".repeat(40)).join("\n"))).toBe(false);
  });

  it("ends a long preview with a blank line and an ellipsis", () => {
    const plan = Array.from({ length: 30 }, (_, i) => `- step ${i}\n`).join("\n");
    const preview = buildCollapsedProposedPlanPreviewMarkdown(plan, { maxLines: 10 });
    expect(preview.endsWith("- step 9\n\n...")).toBe(true);
    expect(buildCollapsedProposedPlanPreviewMarkdown("# Only a title")).toBe("Only a title");
    expect(buildCollapsedProposedPlanPreviewMarkdown("   ")).toBe("Plan preview unavailable.");
  });

  it.each([
    ["# Fix the Login (v2): Phase [A]!", "fix-the-login-v2-phase-a.md"],
    ["# ???", "plan.md"],
    ["no title", "plan.md"],
  ])("names %j as %s", (plan, name) => expect(buildProposedPlanMarkdownFilename(plan)).toBe(name));

  it("exports with one trailing newline", () => expect(normalizePlanMarkdownForExport("a\n\n  ")).toBe("a\n"));
});
