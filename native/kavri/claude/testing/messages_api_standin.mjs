// A loopback stand-in of the Anthropic Messages API for tests that run the real claude CLI offline.
//
//   node messages_api_standin.mjs <record-file>
//
// Prints "PORT <n>" on its first output line once it listens on 127.0.0.1. Every request is appended to the
// record file as one JSON line {method, url, body}. POST /v1/messages is answered from the conversation it
// carries: a last user message holding a tool_result gets the final text; a request offering the Bash tool
// gets a Bash tool use; anything else (the CLI's own side requests) gets a short text. Answers are SSE when
// the request asks to stream, else one JSON message. A streamed request offering tools whose last user text
// holds "kavri-stall" gets the start of a text and then nothing more: the stream stays open, as a model that
// stalls mid-answer, until the client goes away. A one-shot run asking for a title under a JSON schema offers
// its answer tool (the one whose input requires "title"): it is called with a quoted title ending in a period,
// and once its result is back the answer ends. A one-shot run asking for a commit message (its answer tool
// requires "subject") gets the subject "Fix the login form." and a one-line body the same way. Any other
// request gets a short fixed answer.
//
// More scenarios, each chosen by a keyword anywhere in the conversation's user text (checked before the above):
//   "kavri-long"    a long Markdown answer (40 paragraphs) streamed in about 240 small pieces, 25 ms apart.
//   "kavri-held"    the same answer, held before its 21st paragraph until a file named as the record file plus
//                   ".release" exists (or the client goes away): a check can see the answer half written.
//   "kavri-listing" a Bash tool use printing 40 numbered lines ("listing line 1" ... "listing line 40"), then the
//                   final text "The listing has 40 lines.".
//   "kavri-fail"    a Bash tool use that prints "about to fail" and exits with code 3, then "The command failed.".
//   "kavri-task"    a sub-agent tool use (the offered "Task" tool, or "Agent" when that is the one offered) with the
//                   description "Survey the files" and a prompt holding "kavri-subagent-job"; the sub-agent's own
//                   requests (their text holds "kavri-subagent-job") get "Survey complete: three files checked.";
//                   once the sub-agent's result is back the main answer ends with "The sub-agent reported back.".
//   "kavri-edit-one" a Bash tool use that writes src/app.ts (two lines), then "Edited the app.".
//   "kavri-edit-two" (checked first, since a second turn's conversation still holds the first keyword) a Bash tool
//                   use that rewrites src/app.ts (one line changed, one added) and writes NOTES.md, then
//                   "Edited it again.".
//   "kavri-question" an AskUserQuestion tool use (when the CLI offers it) with two questions: "Which color?"
//                   (a choice of "Red" or "Blue", written without "multiSelect" as a model may: the CLI hands it
//                   over as a single choice) and "Which sizes?" (several of "Small" and "Large"); once the answers
//                   are back the answer ends with "Thanks for the answers.".
//   "kavri-links"   a reply holding a web link, a file reference in inline code, an address written out in JSON (as
//                   prose and as inline code) and a fenced TypeScript block with one long line, for the chat's links,
//                   chips and code cards.
//   "kavri-suggest" the CLI's request for a predicted next prompt (its last user text starts with
//                   "[SUGGESTION MODE:") gets "run the tests next"; without the keyword such a request gets an
//                   empty text, so no suggestion is made.
//   "kavri-thinking" as "kavri-task", but the sub-agent's prompt holds "kavri-subagent-think": its answer streams a
//                   thinking block, then the text "Thought it through.".
//   "kavri-greet"   file tools on src/greet.py of the session's working directory (read from the system prompt):
//                   a Read of it, then an Edit of "Hello" to "Hi" in it, then a Write of src/farewell.py, each once
//                   the previous result is back; then the final text "Updated the greeting.".
//   "kavri-preview" the in-app browser through the server's MCP tools (looked up with ToolSearch first when the CLI
//                   holds them back): a use of mcp__kavricode-code__preview_status,
//                   then of preview_click (locator "text=Go", timeoutMs 2500), each once the previous result is
//                   back; the answer then ends with "Preview status: <status result text>. Click: <click result
//                   text>." (the results' texts exactly as the CLI handed them over).
//   "kavri-tools"   followed on the same line by a JSON array of steps {"tool": "<preview tool name>", "input": {...}}:
//                   the server's MCP tools called one after another (looked up with ToolSearch first when the CLI holds
//                   them back), each once the previous result is back; the answer then ends with "Results: " and
//                   the JSON array of the results' texts, in step order. In a conversation with several such prompts
//                   the latest one's steps run.
//   "kavri-steps"   followed on the same line by a JSON object {"steps": [{"tool": "<name>", "input": {...}}, ...],
//                   "say": "<text>", "pieces": n, "delayMs": ms}: the CLI's own tools (Bash, Read, ...) called one after another, each
//                   once the previous result is back, then the final text "say" streamed in n pieces (two when absent), ms apart.
//                   In a conversation with several such prompts the latest one's steps run, with tool ids of its own.
//   "kavri-plan"    followed by a word W: the agent plans by itself. An EnterPlanMode tool use (looked up with
//                   ToolSearch first when the CLI holds it back), then a short plan to write W.txt (into the plan file
//                   when the CLI names one) and an ExitPlanMode, each once the previous result is back; then "Plan
//                   result: <ExitPlanMode's result text>". A later prompt holding "go ahead" gets a Write of W.txt in
//                   the session's working directory, then "Write result: <its result text>." (a refusal included);
//                   but while the CLI's latest note on plan mode says it is still on, it keeps to plan mode as a model
//                   does: an ExitPlanMode again, then "Still in plan mode: <its result text>". Each such prompt gets
//                   tool ids of its own.
import http from "node:http";
import fs from "node:fs";

const recordFile = process.argv[2];
const TOOL_COMMAND = "touch kavri-marker && echo kavri-tool-ran";
let counter = 0;

function lastUserContent(body) {
  const messages = Array.isArray(body.messages) ? body.messages : [];
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i].role === "user") return messages[i].content;
  return null;
}

function hasToolResult(content) {
  return Array.isArray(content) && content.some((block) => block && block.type === "tool_result");
}

function offersBash(body) {
  return Array.isArray(body.tools) && body.tools.some((tool) => tool && tool.name === "Bash");
}

// The tool a one-shot run offers for its structured answer, when it asks for a title.
function titleAnswerTool(body) {
  if (!Array.isArray(body.tools)) return null;
  const tool = body.tools.find((t) => t && Array.isArray(t.input_schema?.required) && t.input_schema.required.includes("title"));
  return tool ? tool.name : null;
}

// The tool a one-shot run offers for its structured answer, when it asks for a commit message.
function commitAnswerTool(body) {
  if (!Array.isArray(body.tools)) return null;
  const tool = body.tools.find((t) => t && Array.isArray(t.input_schema?.required) && t.input_schema.required.includes("subject"));
  return tool ? tool.name : null;
}

// All user text of the conversation, tool results included, for the keyword scenarios.
function conversationText(body) {
  const messages = Array.isArray(body.messages) ? body.messages : [];
  return messages
    .filter((m) => m && m.role === "user")
    .map((m) => (typeof m.content === "string" ? m.content : JSON.stringify(m.content ?? "")))
    .join("\n");
}

function offeredTool(body, names) {
  if (!Array.isArray(body.tools)) return null;
  for (const name of names) if (body.tools.some((tool) => tool && tool.name === name)) return name;
  return null;
}

const LINKS_ANSWER = [
  "See [the guide](https://example.com/guide) and the file `src/app.ts:2` for the details.",
  "",
  'The service answered {"url": "https://example.com/a"}, written as code `{"url": "https://example.com/a"}`.',
  "",
  "```ts",
  `export const settings = { name: "kavri", retries: 3, timeoutMs: 30000, note: "${"a long line that runs on ".repeat(8)}end" };`,
  "```",
].join("\n");

const THOUGHT =
  "Weighing which of the three files to read first, the stylesheet or the component. Then the component, since it decides the layout.";

const LONG_ANSWER = Array.from(
  { length: 40 },
  (_, i) => `Paragraph ${i + 1} of the long answer: the stand-in keeps writing so the reply grows well past one screen.`,
).join("\n\n");

// Whether an earlier answer in the conversation already made this tool call (side requests carry the whole
// conversation and must not start it again).
function madeToolCall(body, id) {
  const messages = Array.isArray(body.messages) ? body.messages : [];
  return messages.some(
    (m) => m && m.role === "assistant" && Array.isArray(m.content) && m.content.some((block) => block && block.type === "tool_use" && block.id === id),
  );
}

// How many Bash calls earlier answers in the conversation made. Each new call takes the next id: the CLI keeps one
// result per id, so a second turn reusing the first call's id never sees its own result and asks again forever.
function bashCallsMade(body) {
  const messages = Array.isArray(body.messages) ? body.messages : [];
  return messages
    .filter((m) => m && m.role === "assistant" && Array.isArray(m.content))
    .reduce((n, m) => n + m.content.filter((block) => block && block.type === "tool_use" && block.name === "Bash").length, 0);
}

// The text of the tool_result answering tool use `id`, or null while there is none.
function toolResultText(body, id) {
  const messages = Array.isArray(body.messages) ? body.messages : [];
  for (const m of messages) {
    if (!m || m.role !== "user" || !Array.isArray(m.content)) continue;
    for (const block of m.content) {
      if (!block || block.type !== "tool_result" || block.tool_use_id !== id) continue;
      if (typeof block.content === "string") return block.content.replace(/\s*<system-reminder>[\s\S]*?<\/system-reminder>\s*/gu, "");
      // The CLI may append reminders of its own to the tool's text; they are not the tool's answer.
      if (Array.isArray(block.content)) {
        const text = block.content.filter((c) => c && c.type === "text").map((c) => c.text).join("");
        return text.replace(/\s*<system-reminder>[\s\S]*?<\/system-reminder>\s*/gu, "");
      }
      return "";
    }
  }
  return null;
}

const PREVIEW_TOOLS = "mcp__kavricode-code__";

function previewScenario(body) {
  const status = toolResultText(body, "toolu_kavri_preview_status");
  const click = toolResultText(body, "toolu_kavri_preview_click");
  if (status !== null && click !== null) return { blocks: [{ type: "text", text: `Preview status: ${status}. Click: ${click}.` }], stop: "end_turn" };
  const step = status === null
    ? { id: "toolu_kavri_preview_status", name: `${PREVIEW_TOOLS}preview_status`, input: {} }
    : { id: "toolu_kavri_preview_click", name: `${PREVIEW_TOOLS}preview_click`, input: { locator: "text=Go", timeoutMs: 2500 } };
  // The CLI may hold MCP tools back until the model looks them up: ask for both by name first, as a model would.
  if (!offeredTool(body, [step.name]) && offeredTool(body, ["ToolSearch"]) && toolResultText(body, "toolu_kavri_preview_search") === null) {
    const query = `select:${PREVIEW_TOOLS}preview_status,${PREVIEW_TOOLS}preview_click`;
    return { blocks: [{ type: "tool_use", id: "toolu_kavri_preview_search", name: "ToolSearch", input: { query, max_results: 5 } }], stop: "tool_use" };
  }
  if (!offeredTool(body, [step.name])) {
    const names = Array.isArray(body.tools) ? body.tools.map((tool) => tool && tool.name).join(",") : "";
    return { blocks: [{ type: "text", text: `No preview tools were offered: ${names}.` }], stop: "end_turn" };
  }
  return { blocks: [{ type: "text", text: "Looking at the preview." }, { type: "tool_use", ...step }], stop: "tool_use" };
}

// The steps of the latest "kavri-tools" prompt (the JSON array after the keyword on its line) and how many such
// prompts came before it: a later turn's calls get ids of their own, apart from the earlier turns' results.
function toolSteps(body) {
  const messages = Array.isArray(body.messages) ? body.messages : [];
  let found = null;
  let turn = -1;
  for (const m of messages) {
    if (!m || m.role !== "user") continue;
    const texts = typeof m.content === "string" ? [m.content] : Array.isArray(m.content) ? m.content.filter((c) => c && c.type === "text").map((c) => c.text) : [];
    for (const text of texts) {
      const line = text.split("\n").find((l) => l.includes("kavri-tools "));
      if (!line) continue;
      turn += 1;
      found = JSON.parse(line.slice(line.indexOf("kavri-tools ") + "kavri-tools ".length));
    }
  }
  return found ? { steps: found, turn } : null;
}

function toolsScenario(body, { steps, turn }) {
  const id = (index) => `toolu_kavri_t${turn}_step_${index}`;
  const search = `toolu_kavri_t${turn}_search`;
  const results = steps.map((_, index) => toolResultText(body, id(index)));
  const next = results.indexOf(null);
  if (next === -1) return { blocks: [{ type: "text", text: `Results: ${JSON.stringify(results)}` }], stop: "end_turn" };
  const name = `${PREVIEW_TOOLS}${steps[next].tool}`;
  if (!offeredTool(body, [name]) && offeredTool(body, ["ToolSearch"]) && toolResultText(body, search) === null) {
    const wanted = [...new Set(steps.map((step) => `${PREVIEW_TOOLS}${step.tool}`))];
    return { blocks: [{ type: "tool_use", id: search, name: "ToolSearch", input: { query: `select:${wanted.join(",")}`, max_results: wanted.length } }], stop: "tool_use" };
  }
  if (!offeredTool(body, [name])) return { blocks: [{ type: "text", text: `The tool ${name} was not offered.` }], stop: "end_turn" };
  return { blocks: [{ type: "text", text: `Step ${next + 1}.` }, { type: "tool_use", id: id(next), name, input: steps[next].input ?? {} }], stop: "tool_use" };
}

// The session's working directory, as the CLI's system prompt names it ("Primary working directory: /path").
function workingDirectory(body) {
  const text = JSON.stringify([body.system ?? "", body.messages ?? []]);
  const match = /[Ww]orking directory: ([^\n"\\]+)/.exec(text);
  return match ? match[1].trim() : null;
}

function greetScenario(body) {
  const cwd = workingDirectory(body) ?? ".";
  const steps = [
    { id: "toolu_kavri_greet_read", name: "Read", input: { file_path: `${cwd}/src/greet.py` } },
    { id: "toolu_kavri_greet_edit", name: "Edit", input: { file_path: `${cwd}/src/greet.py`, old_string: "Hello", new_string: "Hi" } },
    { id: "toolu_kavri_greet_write", name: "Write", input: { file_path: `${cwd}/src/farewell.py`, content: 'def farewell(name):\n    return f"Bye, {name}"\n' } },
  ];
  const next = steps.find((step) => toolResultText(body, step.id) === null);
  if (!next) return { blocks: [{ type: "text", text: "Updated the greeting." }], stop: "end_turn" };
  if (!offeredTool(body, [next.name])) return { blocks: [{ type: "text", text: `No ${next.name} tool was offered.` }], stop: "end_turn" };
  return { blocks: [{ type: "text", text: "Working on the greeting." }, { type: "tool_use", ...next }], stop: "tool_use" };
}

// The user prompts of the conversation (text only, the CLI's reminders left out), in order.
function userPrompts(body) {
  const messages = Array.isArray(body.messages) ? body.messages : [];
  const prompts = [];
  for (const m of messages) {
    if (!m || m.role !== "user") continue;
    const texts = typeof m.content === "string" ? [m.content] : Array.isArray(m.content) ? m.content.filter((c) => c && c.type === "text").map((c) => c.text) : [];
    for (const text of texts) {
      const plain = text.replace(/<system-reminder>[\s\S]*?<\/system-reminder>/gu, "").trim();
      if (plain) prompts.push(plain);
    }
  }
  return prompts;
}

function planScenario(body) {
  const prompts = userPrompts(body).filter((text) => text.includes("kavri-plan") || /go ahead/iu.test(text));
  const latest = prompts.at(-1) ?? "";
  const planning = prompts.filter((text) => text.includes("kavri-plan"));
  const word = /kavri-plan (\w+)/u.exec(planning.at(-1) ?? "")?.[1] ?? "plan";
  const plan = `# Write ${word}.txt\n\n1. Write the line "implemented ${word}" into ${word}.txt.\n`;
  // A CLI that names a plan file has the plan written there, and ExitPlanMode reads it from the file.
  const planFile = /create your plan at (\S+?\.md)/u.exec(JSON.stringify(body.messages ?? []))?.[1];
  if (!latest.includes("kavri-plan")) {
    const asked = prompts.filter((text) => !text.includes("kavri-plan")).length;
    // As a model would, it keeps to plan mode while the CLI's latest word on it says it is on: it proposes the
    // plan again instead of writing.
    const said = JSON.stringify(body.messages ?? []);
    const on = Math.max(said.lastIndexOf("Entered plan mode"), said.lastIndexOf("Plan mode is active"));
    if (on > said.lastIndexOf("You have exited plan mode")) {
      const again = `toolu_kavri_plan_again_${asked}`;
      const refused = toolResultText(body, again);
      if (refused !== null) return { blocks: [{ type: "text", text: `Still in plan mode: ${refused.trim()}` }], stop: "end_turn" };
      return { blocks: [{ type: "tool_use", id: again, name: "ExitPlanMode", input: planFile ? {} : { plan } }], stop: "tool_use" };
    }
    const id = `toolu_kavri_plan_write_${asked}`;
    const result = toolResultText(body, id);
    if (result !== null) return { blocks: [{ type: "text", text: `Write result: ${result.trim()}.` }], stop: "end_turn" };
    if (!offeredTool(body, ["Write"])) return { blocks: [{ type: "text", text: "No Write tool was offered." }], stop: "end_turn" };
    const input = { file_path: `${workingDirectory(body) ?? "."}/${word}.txt`, content: `implemented ${word}\n` };
    return { blocks: [{ type: "text", text: "Implementing the plan." }, { type: "tool_use", id, name: "Write", input }], stop: "tool_use" };
  }
  const turn = planning.length;
  const search = `toolu_kavri_plan_search_${turn}`;
  const enter = `toolu_kavri_plan_enter_${turn}`;
  const exit = `toolu_kavri_plan_exit_${turn}`;
  const result = toolResultText(body, exit);
  if (result !== null) return { blocks: [{ type: "text", text: `Plan result: ${result.trim()}` }], stop: "end_turn" };
  // The CLI holds the plan mode tools back until the model looks them up, as a model would first.
  if (!offeredTool(body, ["EnterPlanMode"]) && offeredTool(body, ["ToolSearch"]) && !madeToolCall(body, search)) {
    const input = { query: "select:EnterPlanMode,ExitPlanMode", max_results: 2 };
    return { blocks: [{ type: "tool_use", id: search, name: "ToolSearch", input }], stop: "tool_use" };
  }
  if (!madeToolCall(body, enter))
    return { blocks: [{ type: "text", text: "Planning first." }, { type: "tool_use", id: enter, name: "EnterPlanMode", input: {} }], stop: "tool_use" };
  if (toolResultText(body, enter) === null) return { blocks: [{ type: "text", text: "No plan mode." }], stop: "end_turn" };
  const written = `toolu_kavri_plan_file_${turn}`;
  if (planFile && !madeToolCall(body, written))
    return { blocks: [{ type: "tool_use", id: written, name: "Write", input: { file_path: planFile, content: plan } }], stop: "tool_use" };
  const input = planFile ? {} : { plan };
  return { blocks: [{ type: "text", text: "Here is the plan." }, { type: "tool_use", id: exit, name: "ExitPlanMode", input }], stop: "tool_use" };
}

// The latest "kavri-steps" prompt (the JSON object after the keyword on its line) and how many came before it.
function stepsPrompt(body) {
  let found = null;
  let turn = -1;
  for (const text of userPrompts(body)) {
    const line = text.split("\n").find((l) => l.includes("kavri-steps "));
    if (!line) continue;
    turn += 1;
    found = JSON.parse(line.slice(line.indexOf("kavri-steps ") + "kavri-steps ".length));
  }
  return found ? { ...found, turn } : null;
}

function stepsScenario(body, { steps = [], say = "Done.", pieces, delayMs, turn }) {
  const id = (index) => `toolu_kavri_s${turn}_step_${index}`;
  const next = steps.findIndex((_, index) => toolResultText(body, id(index)) === null);
  if (next === -1) return { blocks: [{ type: "text", text: say, pieces, delayMs }], stop: "end_turn" };
  const step = steps[next];
  if (!offeredTool(body, [step.tool])) return { blocks: [{ type: "text", text: `The tool ${step.tool} was not offered.` }], stop: "end_turn" };
  return { blocks: [{ type: "text", text: `Step ${next + 1}.` }, { type: "tool_use", id: id(next), name: step.tool, input: step.input ?? {} }], stop: "tool_use" };
}

// A keyword scenario's blocks and stop reason, or null when the conversation names none.
function scenarioFor(body) {
  const text = conversationText(body);
  const last = lastUserContent(body);
  const done = hasToolResult(last) || ["toolu_kavri_listing", "toolu_kavri_fail", "toolu_kavri_task"].some((id) => madeToolCall(body, id));
  if (text.includes("kavri-tools ") && Array.isArray(body.tools)) {
    const prompt = toolSteps(body);
    if (prompt) return toolsScenario(body, prompt);
  }
  if (text.includes("kavri-steps ") && Array.isArray(body.tools)) {
    const prompt = stepsPrompt(body);
    if (prompt) return stepsScenario(body, prompt);
  }
  if (text.includes("kavri-preview") && Array.isArray(body.tools)) return previewScenario(body);
  if (text.includes("kavri-greet") && Array.isArray(body.tools)) return greetScenario(body);
  if (text.includes("kavri-plan") && Array.isArray(body.tools)) return planScenario(body);
  if (text.includes("kavri-subagent-job")) return { blocks: [{ type: "text", text: "Survey complete: three files checked." }], stop: "end_turn" };
  if (text.includes("kavri-subagent-think")) {
    return {
      blocks: [
        { type: "thinking", text: THOUGHT, pieces: 20 },
        { type: "text", text: "Thought it through." },
      ],
      stop: "end_turn",
    };
  }
  if (text.includes("kavri-links")) return { blocks: [{ type: "text", text: LINKS_ANSWER }], stop: "end_turn" };
  if (text.includes("kavri-held")) {
    return { blocks: [{ type: "text", text: LONG_ANSWER, pieces: 240, delayMs: 25, holdAt: LONG_ANSWER.indexOf("Paragraph 21") }], stop: "end_turn" };
  }
  if (text.includes("kavri-long")) return { blocks: [{ type: "text", text: LONG_ANSWER, pieces: 240, delayMs: 25 }], stop: "end_turn" };
  const bash = (id, command, description, final) =>
    done || !offersBash(body)
      ? { blocks: [{ type: "text", text: final }], stop: "end_turn" }
      : { blocks: [{ type: "text", text: "Running it." }, { type: "tool_use", id, name: "Bash", input: { command, description } }], stop: "tool_use" };
  const edit = (id, command, final) =>
    hasToolResult(last) || madeToolCall(body, id) || !offersBash(body)
      ? { blocks: [{ type: "text", text: final }], stop: "end_turn" }
      : { blocks: [{ type: "text", text: "Editing." }, { type: "tool_use", id, name: "Bash", input: { command, description: "Edit the files" } }], stop: "tool_use" };
  if (text.includes("kavri-edit-two")) {
    const app = "export const greeting = \"hello\";\\nexport const answer = 42;\\nexport const extra = true;\\n";
    return edit("toolu_kavri_edit_two", `printf '${app}' > src/app.ts && printf '# Notes\\n' > NOTES.md && echo edited-two`, "Edited it again.");
  }
  if (text.includes("kavri-edit-one")) {
    const app = "export const greeting = \"hello\";\\nexport const answer = 41;\\n";
    return edit("toolu_kavri_edit_one", `mkdir -p src && printf '${app}' > src/app.ts && echo edited-one`, "Edited the app.");
  }
  if (text.includes("kavri-listing"))
    return bash("toolu_kavri_listing", 'for i in $(seq 1 40); do echo "listing line $i"; done', "Print a listing", "The listing has 40 lines.");
  if (text.includes("kavri-fail")) return bash("toolu_kavri_fail", "echo about to fail; exit 3", "Fail on purpose", "The command failed.");
  if (text.includes("kavri-task") || text.includes("kavri-thinking")) {
    const tool = offeredTool(body, ["Task", "Agent"]);
    if (done || !tool) return { blocks: [{ type: "text", text: "The sub-agent reported back." }], stop: "end_turn" };
    const job = text.includes("kavri-thinking") ? "kavri-subagent-think" : "kavri-subagent-job";
    const input = { description: "Survey the files", prompt: `Look at the files for ${job} and report.`, subagent_type: "general-purpose" };
    return { blocks: [{ type: "text", text: "Starting a sub-agent." }, { type: "tool_use", id: "toolu_kavri_task", name: tool, input }], stop: "tool_use" };
  }
  if (text.includes("kavri-question")) {
    const tool = offeredTool(body, ["AskUserQuestion"]);
    if (done || madeToolCall(body, "toolu_kavri_question") || !tool) return { blocks: [{ type: "text", text: "Thanks for the answers." }], stop: "end_turn" };
    const option = (label, description) => ({ label, description });
    const input = {
      questions: [
        { question: "Which color?", header: "Color", options: [option("Red", "A warm color"), option("Blue", "A cool color")] },
        { question: "Which sizes?", header: "Sizes", multiSelect: true, options: [option("Small", "The small one"), option("Large", "The large one")] },
      ],
    };
    return { blocks: [{ type: "text", text: "Two questions first." }, { type: "tool_use", id: "toolu_kavri_question", name: tool, input }], stop: "tool_use" };
  }
  return null;
}

// The content blocks of the answer and its stop reason.
function asksForSuggestion(body) {
  const last = lastUserContent(body);
  const text = typeof last === "string" ? last : Array.isArray(last) ? last.map((block) => (block && typeof block.text === "string" ? block.text : "")).join("") : "";
  return text.trimStart().startsWith("[SUGGESTION MODE:");
}

function answerFor(body) {
  const last = lastUserContent(body);
  if (asksForSuggestion(body)) return { blocks: [{ type: "text", text: conversationText(body).includes("kavri-suggest") ? "run the tests next" : "" }], stop: "end_turn" };
  if (!titleAnswerTool(body)) {
    const scenario = scenarioFor(body);
    if (scenario) return scenario;
  }
  const answerTool = titleAnswerTool(body);
  if (answerTool && hasToolResult(last)) return { blocks: [{ type: "text", text: "Done." }], stop: "end_turn" };
  if (answerTool) {
    return {
      blocks: [{ type: "tool_use", id: `toolu_kavri_title_${counter + 1}`, name: answerTool, input: { title: '"Fix login."' } }],
      stop: "tool_use",
    };
  }
  const commitTool = commitAnswerTool(body);
  if (commitTool && hasToolResult(last)) return { blocks: [{ type: "text", text: "Done." }], stop: "end_turn" };
  if (commitTool) {
    const input = { subject: "Fix the login form.", body: "Check the password field before sending." };
    return { blocks: [{ type: "tool_use", id: `toolu_kavri_commit_${counter + 1}`, name: commitTool, input }], stop: "tool_use" };
  }
  if (offersBash(body) && hasToolResult(last)) return { blocks: [{ type: "text", text: "The command printed kavri-tool-ran." }], stop: "end_turn" };
  if (offersBash(body)) {
    return {
      blocks: [
        { type: "text", text: "Running the command now." },
        { type: "tool_use", id: `toolu_kavri_${bashCallsMade(body) + 1}`, name: "Bash", input: { command: TOOL_COMMAND, description: "Print a marker" } },
      ],
      stop: "tool_use",
    };
  }
  return { blocks: [{ type: "text", text: "ok" }], stop: "end_turn" };
}

function asksToStall(body) {
  const last = lastUserContent(body);
  const text = typeof last === "string" ? last : JSON.stringify(last ?? "");
  return Boolean(body.stream) && Array.isArray(body.tools) && text.includes("kavri-stall");
}

function sse(res, event, data) {
  res.write(`event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);
}

function answerMessages(body, res) {
  const { blocks, stop } = answerFor(body);
  const id = `msg_kavri_${++counter}`;
  const model = body.model || "claude-sonnet-4-5";
  const usage = { input_tokens: 12, output_tokens: 7, cache_creation_input_tokens: 0, cache_read_input_tokens: 0 };
  if (!body.stream) {
    res.writeHead(200, { "content-type": "application/json" });
    res.end(JSON.stringify({ id, type: "message", role: "assistant", model, content: blocks.map(({ pieces, delayMs, holdAt, ...block }) => (block.type === "thinking" ? { type: "thinking", thinking: block.text, signature: "kavri-stand-in" } : block)), stop_reason: stop, stop_sequence: null, usage }));
    return;
  }
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
  if (asksToStall(body)) {
    sse(res, "message_start", { type: "message_start", message: { id, type: "message", role: "assistant", model, content: [], stop_reason: null, stop_sequence: null, usage: { ...usage, output_tokens: 1 } } });
    sse(res, "content_block_start", { type: "content_block_start", index: 0, content_block: { type: "text", text: "" } });
    sse(res, "content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "text_delta", text: "Thinking it over" } });
    return;  // never ends; the socket closes when the CLI lets go of it
  }
  sse(res, "message_start", { type: "message_start", message: { id, type: "message", role: "assistant", model, content: [], stop_reason: null, stop_sequence: null, usage: { ...usage, output_tokens: 1 } } });
  const writeBlocks = async () => {
    for (const [index, block] of blocks.entries()) {
      if (block.type === "text" || block.type === "thinking") {
        const thinking = block.type === "thinking";
        const delta = (piece) => (thinking ? { type: "thinking_delta", thinking: piece } : { type: "text_delta", text: piece });
        sse(res, "content_block_start", { type: "content_block_start", index, content_block: thinking ? { type: "thinking", thinking: "" } : { type: "text", text: "" } });
        // The text in pieces (two unless the scenario asks for more), so that it streams.
        const count = block.pieces ?? 2;
        const size = Math.ceil(block.text.length / count);
        let held = false;
        for (let at = 0; at < block.text.length; at += size) {
          if (block.holdAt !== undefined && !held && at + size > block.holdAt) {
            // send up to the hold, then wait for the check to let the rest go
            held = true;
            if (at < block.holdAt) sse(res, "content_block_delta", { type: "content_block_delta", index, delta: delta(block.text.slice(at, block.holdAt)) });
            while (!fs.existsSync(`${recordFile}.release`) && !res.destroyed) await new Promise((resolve) => setTimeout(resolve, 20));
            if (at < block.holdAt) {
              sse(res, "content_block_delta", { type: "content_block_delta", index, delta: delta(block.text.slice(block.holdAt, at + size)) });
              continue;
            }
          }
          sse(res, "content_block_delta", { type: "content_block_delta", index, delta: delta(block.text.slice(at, at + size)) });
          if (block.delayMs) await new Promise((resolve) => setTimeout(resolve, block.delayMs));
        }
        if (thinking) sse(res, "content_block_delta", { type: "content_block_delta", index, delta: { type: "signature_delta", signature: "kavri-stand-in" } });
      } else {
        sse(res, "content_block_start", { type: "content_block_start", index, content_block: { type: "tool_use", id: block.id, name: block.name, input: {} } });
        sse(res, "content_block_delta", { type: "content_block_delta", index, delta: { type: "input_json_delta", partial_json: JSON.stringify(block.input) } });
      }
      sse(res, "content_block_stop", { type: "content_block_stop", index });
    }
    sse(res, "message_delta", { type: "message_delta", delta: { stop_reason: stop, stop_sequence: null }, usage: { output_tokens: 7 } });
    sse(res, "message_stop", { type: "message_stop" });
    res.end();
  };
  void writeBlocks();
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on("data", (c) => chunks.push(c));
  req.on("end", () => {
    const text = Buffer.concat(chunks).toString("utf8");
    let body = null;
    try {
      body = text ? JSON.parse(text) : null;
    } catch {
      body = text;
    }
    if (recordFile) fs.appendFileSync(recordFile, JSON.stringify({ method: req.method, url: req.url, body }) + "\n");
    const path = (req.url || "").split("?")[0];
    if (req.method === "POST" && path === "/v1/messages" && body && typeof body === "object") {
      answerMessages(body, res);
      return;
    }
    res.writeHead(200, { "content-type": "application/json" });
    res.end("{}");
  });
});

server.listen(0, "127.0.0.1", () => {
  process.stdout.write(`PORT ${server.address().port}\n`);
});
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
