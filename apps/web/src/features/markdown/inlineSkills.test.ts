import { describe, expect, it } from "vitest";
import { splitSkillInlineText } from "./inlineSkills.ts";

describe("splitSkillInlineText", () => {
  it("splits known skill names only", () => {
    const deploy = { name: "deploy" };
    expect(splitSkillInlineText("use $deploy now", [deploy])).toEqual([
      { kind: "text", text: "use " },
      { kind: "skill", skill: deploy, rawText: "$deploy", start: 4 },
      { kind: "text", text: " now" },
    ]);
    expect(splitSkillInlineText("use $deploy now", [])).toEqual([{ kind: "text", text: "use $deploy now" }]);
    expect(splitSkillInlineText("$deploy", [deploy])).toEqual([{ kind: "skill", skill: deploy, rawText: "$deploy", start: 0 }]);
  });
});
