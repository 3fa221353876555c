// A tool's output by kind: highlighted code (plain monospace until its grammar has loaded) with a line gutter when
// numbered, a line difference in red and green, plain text, coloured terminal output.
import "./toolOutput.css";
import { createMemo, For, Index, Match, Show, Switch, type JSX } from "solid-js";
import { ansiClassName, ansiStyle, buildSections, gutterWidth, withIds, type KeyedToolOutputSection, type ToolOutputSection } from "./toolOutputBody.logic.ts";
import { createToolOutputHighlight } from "./toolOutputHighlight.ts";
import type { AnsiSpan } from "../../lib/ansi.ts";
import { cn } from "../../lib/cn.ts";
import type { WorkLogEntry } from "./activity/workLog.ts";

export function ToolOutputBody(props: {
  readonly workEntry: WorkLogEntry;
  readonly workspaceRoot?: string | undefined;
  readonly theme?: "light" | "dark" | undefined;
}): JSX.Element {
  const sections = createMemo(() => withIds(buildSections(props.workEntry, props.workspaceRoot)));
  return (
    <div class="flex flex-col gap-2 font-mono text-[11px] leading-relaxed" data-tool-output="">
      <For each={sections()}>{(section) => <Section section={section} theme={props.theme ?? "light"} />}</For>
    </div>
  );
}

function Section(props: { readonly section: KeyedToolOutputSection; readonly theme: "light" | "dark" }): JSX.Element {
  const s = props.section;
  return (
    <Switch>
      <Match when={s.kind === "code" && s}>{(code) => <CodeSection code={code()} theme={props.theme} />}</Match>
      <Match when={s.kind === "diff" && s}>
        {(diff) => (
          <div data-section="diff">
            <Show when={diff().title}>{(title) => <div class="mb-0.5 text-muted-foreground">{title()}</div>}</Show>
            <pre class="whitespace-pre-wrap break-all">
              <For each={diff().lines}>
                {(line) => (
                  <div
                    data-diff-line={line.kind}
                    class={cn(line.kind === "added" && "bg-success/10 text-success", line.kind === "removed" && "bg-destructive/10 text-destructive")}
                  >
                    {line.kind === "added" ? "+" : line.kind === "removed" ? "-" : " "}
                    {line.text}
                  </div>
                )}
              </For>
            </pre>
          </div>
        )}
      </Match>
      <Match when={s.kind === "ansi" && s}>
        {(ansi) => (
          <pre data-section="ansi" class="whitespace-pre-wrap break-all">
            <For each={ansi().spans}>{(span) => <AnsiText span={span} />}</For>
          </pre>
        )}
      </Match>
      <Match when={s.kind === "plain" && s}>
        {(plain) => (
          <pre data-section="plain" class={cn("whitespace-pre-wrap break-all", plain().muted && "text-muted-foreground")}>
            {plain().text}
          </pre>
        )}
      </Match>
    </Switch>
  );
}

type CodeSectionValue = Extract<ToolOutputSection, { kind: "code" }>;

function CodeSection(props: { readonly code: CodeSectionValue; readonly theme: "light" | "dark" }): JSX.Element {
  const lines = createMemo(() => props.code.code.split("\n"));
  const start = () => props.code.lineStart;
  const width = () => (start() === undefined ? 0 : gutterWidth(start()!, lines().length));
  const html = createToolOutputHighlight(() => ({ code: props.code.code, language: props.code.language, theme: props.theme }));
  return (
    <div data-section="code" data-language={props.code.language ?? undefined} data-highlighted={html() !== null ? "true" : "false"}>
      <Show when={props.code.title}>{(title) => <div class="mb-0.5 text-muted-foreground">{title()}</div>}</Show>
      <Show
        when={html()}
        fallback={
          <pre class="whitespace-pre-wrap break-all">
            <Index each={lines()}>
              {(line, index) => (
                <div class="flex">
                  <Show when={start() !== undefined}>
                    <span class="mr-3 shrink-0 select-none text-right text-muted-foreground/60" style={{ width: `${width()}ch` }}>
                      {start()! + index}
                    </span>
                  </Show>
                  <span class="min-w-0">{line() === "" ? " " : line()}</span>
                </div>
              )}
            </Index>
          </pre>
        }
      >
        {/* The highlighter's output is built from escaped tokens; the gutter numbers come from the stylesheet. */}
        <div
          class="tool-output-shiki"
          data-numbered={start() !== undefined ? "true" : undefined}
          style={start() !== undefined ? { "counter-reset": `tool-output-line ${start()! - 1}`, "--tool-output-gutter": `${width()}ch` } : undefined}
          innerHTML={html()!}
        />
      </Show>
    </div>
  );
}

function AnsiText(props: { readonly span: AnsiSpan }): JSX.Element {
  const span = props.span;
  const classes = ansiClassName(span);
  const style = ansiStyle(span);
  if (classes === "" && style === null) return <>{span.text}</>;
  return (
    <span class={classes || undefined} style={style ?? undefined}>
      {span.text}
    </span>
  );
}
