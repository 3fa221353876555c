// A tool's output by kind: code in monospace with a line gutter when numbered, a line difference in red and
// green, plain text, coloured terminal output.
import { createMemo, For, Index, Match, Show, Switch, type JSX } from "solid-js";
import { buildSections, gutterWidth, withIds, type KeyedToolOutputSection } from "./toolOutputBody.logic.ts";
import { isNamedAnsiColor, type AnsiColor, type AnsiSpan } from "../../lib/ansi.ts";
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
      <For each={sections()}>{(section) => <Section section={section} />}</For>
    </div>
  );
}

function Section(props: { readonly section: KeyedToolOutputSection }): JSX.Element {
  const s = props.section;
  return (
    <Switch>
      <Match when={s.kind === "code" && s}>
        {(code) => {
          const lines = code().code.split("\n");
          const start = code().lineStart;
          const width = start === undefined ? 0 : gutterWidth(start, lines.length);
          return (
            <div data-section="code" data-language={code().language ?? undefined}>
              <Show when={code().title}>{(title) => <div class="mb-0.5 text-muted-foreground">{title()}</div>}</Show>
              <pre class="whitespace-pre-wrap break-all">
                <Index each={lines}>
                  {(line, index) => (
                    <div class="flex">
                      <Show when={start !== undefined}>
                        <span class="mr-3 shrink-0 select-none text-right text-muted-foreground/60" style={{ width: `${width}ch` }}>
                          {start! + index}
                        </span>
                      </Show>
                      <span class="min-w-0">{line() === "" ? " " : line()}</span>
                    </div>
                  )}
                </Index>
              </pre>
            </div>
          );
        }}
      </Match>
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

const cssColor = (color: AnsiColor): string => (isNamedAnsiColor(color) ? `var(--ansi-${color})` : color);

function AnsiText(props: { readonly span: AnsiSpan }): JSX.Element {
  const span = props.span;
  if (!span.fg && !span.bg && !span.bold && !span.dim && !span.italic && !span.underline) return <>{span.text}</>;
  return (
    <span
      class={cn(span.bold && "font-semibold", span.dim && "opacity-70", span.italic && "italic", span.underline && "underline")}
      style={{ color: span.fg ? cssColor(span.fg) : undefined, "background-color": span.bg ? cssColor(span.bg) : undefined }}
    >
      {span.text}
    </span>
  );
}
