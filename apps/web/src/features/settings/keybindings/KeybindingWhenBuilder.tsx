// The when-clause editor inside a row's popover: the expression as text, and the same clause as a tree of
// conditions and groups. Both edit only the row's draft.
import type { KeybindingWhenNode } from "@kavri/contracts";
import CircleAlertIcon from "lucide-solid/icons/circle-exclamation-point";
import PlusIcon from "lucide-solid/icons/plus";
import TriangleAlertIcon from "lucide-solid/icons/triangle-exclamation-point";
import XIcon from "lucide-solid/icons/x";
import { createMemo, createSignal, For, Match, Show, Switch as Branch, type JSX } from "solid-js";
import { Button } from "../../../ui/controls/button.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { Select, SelectItem, SelectPopup, SelectTrigger, SelectValue } from "../../../ui/popups/select.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../../ui/popups/tooltip.tsx";
import {
  buildWhenVariableOptions,
  isKnownWhenVariable,
  parseWhenExpressionDraft,
  unknownWhenVariables,
  unknownWhenVariablesLabel,
  whenAstToExpression,
  whenVariableSelectOptions,
} from "./KeybindingsSettings.logic.ts";
import {
  addRootWhenCondition,
  addRootWhenGroup,
  addWhenCondition,
  addWhenGroup,
  buildWhenExpressionGroup,
  conditionParts,
  flattenWhenChildren,
  keyedWhenChildren,
  removeWhenChild,
  replaceWhenChild,
  setConditionIdentifier,
  setConditionNegated,
  type WhenOperator,
} from "./KeybindingsWhenTree.logic.ts";

const UNKNOWN_TOOLTIP = "KavriCode does not recognize this condition yet. It can still be saved, but it may not match unless the runtime provides it.";
const VARIABLE_OPTIONS = buildWhenVariableOptions();

export interface WhenDraftChange {
  readonly node: KeybindingWhenNode | undefined;
  readonly valid: boolean;
}

function UnknownWarning(props: { readonly names: ReadonlyArray<string> }) {
  return (
    <Show when={props.names.length > 0}>
      <Tooltip>
        <TooltipTrigger
          render={(triggerProps) => (
            <span {...triggerProps} role="img" tabindex={0} aria-label={unknownWhenVariablesLabel(props.names)} class="inline-flex text-warning">
              <TriangleAlertIcon class="size-3.5" />
            </span>
          )}
        />
        <TooltipPopup side="top" class="max-w-72">
          {UNKNOWN_TOOLTIP}
        </TooltipPopup>
      </Tooltip>
    </Show>
  );
}

function AddButtons(props: { readonly onCondition: () => void; readonly onGroup: () => void; readonly primary?: boolean }) {
  return (
    <>
      <Button type="button" size="xs" variant={props.primary ? "default" : "outline"} onClick={() => props.onCondition()}>
        <PlusIcon />
        Condition
      </Button>
      <Button type="button" size="xs" variant="outline" onClick={() => props.onGroup()}>
        <PlusIcon />
        Group
      </Button>
    </>
  );
}

function RemoveButton(props: { readonly label: string; readonly onClick: () => void }) {
  return (
    <Button type="button" size="icon-xs" variant="ghost" aria-label={props.label} onClick={() => props.onClick()}>
      <XIcon />
    </Button>
  );
}

function NotToggle(props: { readonly pressed: boolean; readonly label: string; readonly onChange: (pressed: boolean) => void }) {
  return (
    <Button type="button" size="xs" variant={props.pressed ? "secondary" : "outline"} aria-pressed={props.pressed} aria-label={props.label} onClick={() => props.onChange(!props.pressed)}>
      Not
    </Button>
  );
}

interface NodeEditorProps {
  readonly node: KeybindingWhenNode;
  readonly onChange: (node: KeybindingWhenNode) => void;
  readonly onRemove?: (() => void) | undefined;
}

function WhenNodeEditor(props: NodeEditorProps): JSX.Element {
  const parts = createMemo(() => conditionParts(props.node));
  return (
    <Branch>
      <Match when={parts().kind === "condition" && (parts() as { identifier: string; negated: boolean })}>
        {(condition) => (
          <div class="flex items-center gap-1.5" data-slot="when-condition">
            <NotToggle pressed={condition().negated} label={`Negate ${condition().identifier}`} onChange={(negated) => props.onChange(setConditionNegated(props.node, negated))} />
            <Select
              value={condition().identifier}
              onValueChange={(value) => {
                if (value) props.onChange(setConditionIdentifier(props.node, value));
              }}
            >
              <SelectTrigger size="sm" class="min-w-40" aria-label="Condition">
                <SelectValue placeholder="Condition" />
                <UnknownWarning names={isKnownWhenVariable(condition().identifier) ? [] : [condition().identifier]} />
              </SelectTrigger>
              <SelectPopup>
                <For each={whenVariableSelectOptions(VARIABLE_OPTIONS, condition().identifier)}>{(name) => <SelectItem value={name}>{name}</SelectItem>}</For>
              </SelectPopup>
            </Select>
            <Show when={props.onRemove}>{(remove) => <RemoveButton label="Remove condition" onClick={remove()} />}</Show>
          </div>
        )}
      </Match>
      <Match when={props.node.type === "not" && (props.node as { node: KeybindingWhenNode })}>
        {(negation) => (
          <div class="flex flex-col gap-1.5" data-slot="when-negated-group">
            <div class="flex items-center gap-1.5">
              <NotToggle pressed label="Negate group" onChange={() => props.onChange(negation().node)} />
              <Show when={props.onRemove}>{(remove) => <RemoveButton label="Remove negated group" onClick={remove()} />}</Show>
            </div>
            <div class="border-l border-border/70 pl-3">
              <WhenNodeEditor node={negation().node} onChange={(inner) => props.onChange({ type: "not", node: inner })} />
            </div>
          </div>
        )}
      </Match>
      <Match when={(props.node.type === "and" || props.node.type === "or") && props.node}>
        {(group) => <WhenGroupEditor node={group()} operator={group().type as WhenOperator} onChange={props.onChange} onRemove={props.onRemove} />}
      </Match>
    </Branch>
  );
}

function WhenGroupEditor(props: NodeEditorProps & { readonly operator: WhenOperator }) {
  const children = createMemo(() => keyedWhenChildren(flattenWhenChildren(props.node, props.operator)));
  return (
    <div class="flex flex-col gap-1.5" data-slot="when-group">
      <div class="flex flex-wrap items-center gap-1.5">
        <Select
          value={props.operator}
          onValueChange={(value) => {
            if (value === "and" || value === "or") props.onChange(buildWhenExpressionGroup(flattenWhenChildren(props.node, props.operator), value)!);
          }}
        >
          <SelectTrigger size="sm" class="w-20" aria-label="Operator">
            <SelectValue />
          </SelectTrigger>
          <SelectPopup>
            <SelectItem value="and">and</SelectItem>
            <SelectItem value="or">or</SelectItem>
          </SelectPopup>
        </Select>
        <AddButtons onCondition={() => props.onChange(addWhenCondition(props.node, props.operator))} onGroup={() => props.onChange(addWhenGroup(props.node, props.operator))} />
        <Show when={props.onRemove}>{(remove) => <RemoveButton label="Remove group" onClick={remove()} />}</Show>
      </div>
      <div class="flex flex-col gap-1.5 border-l border-border/70 pl-3">
        <For each={children()}>
          {(child) => (
            <WhenNodeEditor
              node={child.node}
              onChange={(next) => props.onChange(replaceWhenChild(props.node, props.operator, child.node, next))}
              onRemove={() => props.onChange(removeWhenChild(props.node, props.operator, child.node))}
            />
          )}
        </For>
      </div>
    </div>
  );
}

/** The popover's content; `initial` is the row's when draft as the builder opens. */
export function KeybindingWhenBuilder(props: { readonly initial: string; readonly onDraftChange: (change: WhenDraftChange) => void }) {
  const [text, setText] = createSignal(props.initial);
  const parsed = createMemo(() => parseWhenExpressionDraft(text()));
  const root = createMemo(() => {
    const current = parsed();
    return current.valid ? current.node : undefined;
  });
  const setTree = (node: KeybindingWhenNode | undefined) => {
    setText(whenAstToExpression(node));
    props.onDraftChange({ node, valid: true });
  };
  const onInput = (value: string) => {
    setText(value);
    const result = parseWhenExpressionDraft(value);
    props.onDraftChange(result.valid ? { node: result.node, valid: true } : { node: undefined, valid: false });
  };
  return (
    <div class="flex w-[min(34rem,calc(100vw-2rem))] flex-col gap-3" data-slot="when-builder">
      <div class="flex items-center justify-between gap-2">
        <h3 class="text-sm font-semibold">When</h3>
        <div class="flex gap-1.5">
          <AddButtons onCondition={() => setTree(addRootWhenCondition(root()))} onGroup={() => setTree(addRootWhenGroup(root()))} />
        </div>
      </div>
      <div class="flex flex-col gap-1">
        <div class="relative">
          <Input
            value={text()}
            placeholder="Always"
            aria-label="When expression"
            aria-invalid={!parsed().valid}
            spellcheck={false}
            class="font-mono"
            onInput={(event) => onInput(event.currentTarget.value)}
          />
          <span class="absolute top-1/2 right-2 -translate-y-1/2">
            <UnknownWarning names={parsed().valid ? unknownWhenVariables(root()) : []} />
          </span>
        </div>
        <Show when={!parsed().valid && (parsed() as { message: string }).message}>
          {(message) => (
            <p class="flex items-center gap-1.5 text-xs text-destructive" role="alert">
              <CircleAlertIcon class="size-3.5" />
              {message()}
            </p>
          )}
        </Show>
      </div>
      <div class="relative min-h-16 rounded-lg border border-border/60 p-2.5">
        <Show
          when={root()}
          fallback={
            <div class="flex items-center justify-center gap-2 rounded-md border border-dashed border-border p-3">
              <AddButtons primary onCondition={() => setTree(addRootWhenCondition(undefined))} onGroup={() => setTree(addRootWhenGroup(undefined))} />
            </div>
          }
        >
          {(node) => <WhenNodeEditor node={node()} onChange={setTree} onRemove={() => setTree(undefined)} />}
        </Show>
        <Show when={!parsed().valid}>
          <div class="absolute inset-0 flex items-center justify-center rounded-lg bg-popover p-3 text-center text-xs text-muted-foreground">
            Fix the expression above to continue editing visually.
          </div>
        </Show>
      </div>
    </div>
  );
}
