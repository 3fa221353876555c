import { describe, expect, test } from "vitest";
import type { ModelSelection, PreviewAnnotationPayload } from "@kavri/contracts";
import {
  branchMismatchKey,
  buildExpiredTerminalContextToastCopy,
  buildMessageTextWithContexts,
  buildTurnStartBootstrap,
  cloneComposerImageForRetry,
  deriveThreadTitleFromSend,
  dismissBranchMismatchForSession,
  formatOutgoingPrompt,
  IMAGE_ONLY_BOOTSTRAP_PROMPT,
  mergeDirectAnnotationIntoSend,
  planThreadSettingsForNextTurn,
  resolveComposerStartFromOrigin,
  resolveSendWorktreePlan,
  resolveThreadCreateModelSelection,
  shouldShowBranchMismatchBanner,
} from "./chatSend.logic.ts";

const terminal = (id: string, text: string) => ({ id, terminalLabel: "zsh", lineStart: 3, lineEnd: 5, text });
const claudeModels = [
  {
    slug: "claude-opus",
    capabilities: {
      optionDescriptors: [
        { type: "select", id: "effort", label: "Effort", options: [], promptInjectedValues: ["ultrathink"] },
      ],
    },
  },
] as never;

describe("composer send state", () => {
  test("expired terminal context copy counts one or several", () => {
    expect(buildExpiredTerminalContextToastCopy(0, "empty")).toEqual({
      title: "Expired terminal context won't be sent",
      description: "Remove it or re-add it to include terminal output.",
    });
    expect(buildExpiredTerminalContextToastCopy(3, "omitted")).toEqual({
      title: "Expired terminal contexts omitted from message",
      description: "Re-add it if you want that terminal output included.",
    });
  });
});

describe("outgoing text and title", () => {
  test.each([
    { text: "", effort: null, expected: IMAGE_ONLY_BOOTSTRAP_PROMPT },
    { text: "  fix it  ", effort: "ultrathink", expected: "Ultrathink:\nfix it" },
    { text: "Ultrathink:\nfix it", effort: "ultrathink", expected: "Ultrathink:\nfix it" },
    { text: "fix it", effort: "high", expected: "fix it" },
  ])("$text with effort $effort", ({ text, effort, expected }) => {
    expect(formatOutgoingPrompt({ provider: "claudeAgent", model: "claude-opus", models: claudeModels, effort, text })).toBe(expected);
  });

  test("the image-only bootstrap text is exact", () => {
    expect(IMAGE_ONLY_BOOTSTRAP_PROMPT).toBe(
      "[User attached one or more images without additional text. Respond using the conversation context and the attached image(s).]",
    );
  });

  test.each([
    { prompt: "a".repeat(51), images: [], expected: `${"a".repeat(50)}...` },
    { prompt: "a".repeat(50), images: [], expected: "a".repeat(50) },
    { prompt: "", images: [{ name: "shot.png" }, { name: "b.png" }], expected: "Image: shot.png" },
    { prompt: "", images: [], terminal: [terminal("t", "x")], expected: "zsh lines 3-5" },
    { prompt: "", images: [], elements: [{ id: "e", tagName: "DIV", componentName: null }], expected: "<div>" },
    { prompt: "", images: [], expected: "New thread" },
  ])("title → $expected", ({ prompt, images, terminal: terminals, elements, expected }) => {
    expect(
      deriveThreadTitleFromSend({ trimmedPrompt: prompt, images, terminalContexts: terminals ?? [], elementContexts: elements ?? [] }),
    ).toBe(expected);
  });

  test("the message blocks turn placeholders into inline labels and append the terminal block", () => {
    expect(
      buildMessageTextWithContexts({
        prompt: "  look \uFFFC here  ",
        terminalContexts: [terminal("a", "x")],
        elementContexts: [{}],
        previewAnnotations: [],
        reviewComments: [{}],
      }),
    ).toBe("look @zsh:3-5 here\n\n<terminal_context>\n- zsh lines 3-5:\n  3 | x\n</terminal_context>");
  });
});

describe("review comments in the message", () => {
  test("each comment of the draft becomes a block after the prompt; a malformed stored one is left out", () => {
    const comment = { id: "c", sectionId: "unstaged", sectionTitle: "Working tree", filePath: "a.ts", startIndex: 0, endIndex: 0, rangeLabel: "+1", text: "why?", diff: "@@ -0,0 +1,1 @@\n+x", fenceLanguage: "diff" };
    expect(buildMessageTextWithContexts({ prompt: " fix it ", terminalContexts: [], elementContexts: [], previewAnnotations: [], reviewComments: [comment, { id: "broken" }] })).toBe(
      'fix it\n\n<review_comment sectionId="unstaged" sectionTitle="Working tree" filePath="a.ts" startIndex="0" endIndex="0" rangeLabel="+1">\nwhy?\n```diff\n@@ -0,0 +1,1 @@\n+x\n```\n</review_comment>',
    );
  });
});

describe("direct annotation", () => {
  const annotation = { id: "n1", screenshot: { dataUrl: "data:x", width: 1, height: 1, cropRect: {} } } as unknown as PreviewAnnotationPayload;
  test("appends the image and a copy without screenshot data, once", () => {
    const image = { id: "i1" };
    const first = mergeDirectAnnotationIntoSend({ images: [], previewAnnotations: [], direct: { annotation, image } });
    expect(first.images).toEqual([image]);
    expect(first.previewAnnotations[0]!.screenshot!.dataUrl).toBe("");
    const again = mergeDirectAnnotationIntoSend({ images: first.images, previewAnnotations: first.previewAnnotations, direct: { annotation, image } });
    expect(again.images).toHaveLength(1);
    expect(again.previewAnnotations).toHaveLength(1);
  });
});

describe("where the turn runs", () => {
  test.each([
    { isServerThread: false, messageCount: 0, mode: "worktree", path: null, branch: "main", create: true, missing: false },
    { isServerThread: true, messageCount: 0, mode: "worktree", path: null, branch: null, create: true, missing: true },
    { isServerThread: true, messageCount: 2, mode: "worktree", path: null, branch: null, create: false, missing: false },
    { isServerThread: true, messageCount: 0, mode: "worktree", path: "/wt", branch: null, create: false, missing: false },
    { isServerThread: true, messageCount: 0, mode: "local", path: null, branch: null, create: false, missing: false },
  ] as const)("server $isServerThread, $messageCount messages, $mode → create $create", (c) => {
    const plan = resolveSendWorktreePlan({
      isServerThread: c.isServerThread,
      messageCount: c.messageCount,
      sendEnvMode: c.mode,
      worktreePath: c.path,
      activeThreadBranch: c.branch,
    });
    expect(plan.shouldCreateWorktree).toBe(c.create);
    expect(plan.missingBaseBranch).toBe(c.missing);
  });

  test("bootstrap: none for a server thread in place, createThread for a draft, a worktree with a temporary branch", () => {
    const createThread = { projectId: "p" } as never;
    const base = { projectCwd: "/repo", startFromOrigin: false, randomHex: () => "DEADBEEF" };
    expect(buildTurnStartBootstrap({ ...base, isServerThread: true, createThread: null, worktreeBaseBranch: null })).toBeUndefined();
    expect(buildTurnStartBootstrap({ ...base, isServerThread: false, createThread, worktreeBaseBranch: null })).toEqual({ createThread });
    expect(
      buildTurnStartBootstrap({ ...base, isServerThread: true, createThread: null, worktreeBaseBranch: "main", startFromOrigin: true }),
    ).toEqual({
      prepareWorktree: { projectCwd: "/repo", baseBranch: "main", branch: "kavricode/deadbeef", startFromOrigin: true },
      runSetupScript: true,
    });
  });

  test("the draft's create model falls back to the project's, then the built-in default", () => {
    const selection = { instanceId: "claudeAgent", model: "x" } as ModelSelection;
    expect(resolveThreadCreateModelSelection({ selection, selectedModel: null, projectDefaultModel: "proj" }).model).toBe("proj");
    expect(resolveThreadCreateModelSelection({ selection, selectedModel: null, projectDefaultModel: null }).model).toBeTruthy();
  });

  test("start from origin: the draft's flag, the pending choice, the server default, else false", () => {
    const base = { draftStartFromOrigin: undefined, pendingByThreadId: {}, threadId: "t", newWorktreesStartFromOrigin: true };
    expect(resolveComposerStartFromOrigin({ ...base, isLocalDraft: true, canOverride: false })).toBe(false);
    expect(resolveComposerStartFromOrigin({ ...base, isLocalDraft: false, canOverride: true })).toBe(true);
    expect(resolveComposerStartFromOrigin({ ...base, isLocalDraft: false, canOverride: true, pendingByThreadId: { t: false } })).toBe(false);
    expect(resolveComposerStartFromOrigin({ ...base, isLocalDraft: false, canOverride: false })).toBe(false);
  });
});

describe("thread settings for the next turn", () => {
  const thread = {
    modelSelection: { instanceId: "claudeAgent", model: "a", options: [{ id: "effort", value: "high" }] } as unknown as ModelSelection,
    branch: "main",
    runtimeMode: "full-access",
    interactionMode: "default",
  };
  test.each([
    { name: "nothing changed", next: { ...thread.modelSelection }, branch: "main", runtime: "full-access", metadata: null, runtimeOut: null },
    {
      name: "options differ",
      next: { instanceId: "claudeAgent", model: "a" },
      branch: undefined,
      runtime: "approval-required",
      metadata: { modelSelection: { instanceId: "claudeAgent", model: "a" } },
      runtimeOut: "approval-required",
    },
    { name: "branch differs", next: undefined, branch: "feature", runtime: "full-access", metadata: { branch: "feature", worktreePath: null }, runtimeOut: null },
  ])("$name", ({ next, branch, runtime, metadata, runtimeOut }) => {
    const plan = planThreadSettingsForNextTurn({
      thread,
      modelSelection: next as ModelSelection | undefined,
      branch,
      runtimeMode: runtime,
      interactionMode: "default",
    });
    expect(plan.metadata).toEqual(metadata);
    expect(plan.runtimeMode).toBe(runtimeOut);
    expect(plan.interactionMode).toBeNull();
  });
});

describe("images and banners", () => {
  test("a retried blob image gets a fresh preview; a data URL stays", () => {
    const file = new Blob(["x"]);
    const blob = { id: "i", name: "a", mimeType: "image/png", sizeBytes: 1, previewUrl: "blob:old", file };
    expect(cloneComposerImageForRetry(blob, () => "blob:new").previewUrl).toBe("blob:new");
    const failing = cloneComposerImageForRetry(blob, () => {
      throw new Error("no");
    });
    expect(failing).toBe(blob);
    const data = { ...blob, previewUrl: "data:image/png;base64,AA" };
    expect(cloneComposerImageForRetry(data, () => "blob:new")).toBe(data);
    // the draft's tile thumbnail was revoked with the draft: the restored tile shows the fresh preview
    expect(cloneComposerImageForRetry({ ...blob, thumbnailUrl: "blob:thumb" }, () => "blob:new")).toEqual({ ...blob, previewUrl: "blob:new" });
  });

  test("the mismatch banner stays once revealed and never after a dismissal", () => {
    const key = branchMismatchKey("t1", { threadBranch: "a", currentBranch: "b" });
    expect(key).toBe("t1:a:b");
    expect(shouldShowBranchMismatchBanner({ key, composerHasContent: false, revealedKey: null })).toBe(false);
    expect(shouldShowBranchMismatchBanner({ key, composerHasContent: false, revealedKey: key })).toBe(true);
    dismissBranchMismatchForSession(key);
    expect(shouldShowBranchMismatchBanner({ key, composerHasContent: true, revealedKey: key })).toBe(false);
  });
});

describe("preview picks in the message", () => {
  test("picked elements and each annotation follow the terminal block and precede the review comments", () => {
    const element = { pageUrl: "http://localhost:5173/", pageTitle: null, tagName: "button", selector: "#buy", htmlPreview: "", componentName: null, source: null, styles: "" };
    const annotation = {
      id: "a1",
      pageUrl: "http://localhost:5173/",
      pageTitle: "Shop",
      comment: "bigger",
      elements: [],
      regions: [{ id: "r", rect: { x: 0, y: 0, width: 1, height: 1 } }],
      strokes: [],
      styleChanges: [],
      screenshot: null,
      createdAt: "t",
    } as PreviewAnnotationPayload;
    const text = buildMessageTextWithContexts({ prompt: "fix", terminalContexts: [], elementContexts: [element, {}], previewAnnotations: [annotation], reviewComments: [] });
    expect(text).toBe(
      [
        "fix",
        "",
        "<element_context>",
        "- <button>:",
        "  url: http://localhost:5173/",
        "  selector: #buy",
        "</element_context>",
        "",
        "<preview_annotation>",
        "Preview annotation:",
        "Id: a1",
        "Page: Shop",
        "Comment: bigger",
        "Targets: 1 marked region.",
        "</preview_annotation>",
      ].join("\n"),
    );
  });
});
