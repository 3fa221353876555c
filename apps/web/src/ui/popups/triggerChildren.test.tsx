import { cleanup, render } from "@solidjs/testing-library";
import { createSignal, type JSX } from "solid-js";
import { afterEach, describe, expect, test } from "vitest";
import { Collapsible, CollapsibleTrigger } from "../controls/collapsible.tsx";
import { Dialog, DialogClose, DialogTrigger } from "./dialog.tsx";
import { Menu, MenuTrigger } from "./menu.tsx";
import { Popover, PopoverClose, PopoverTrigger } from "./popover.tsx";
import type { TriggerRender } from "./popup.tsx";
import { Tooltip, TooltipTrigger } from "./tooltip.tsx";

afterEach(cleanup);

type Trigger = (props: { render?: TriggerRender | undefined; children: JSX.Element }) => JSX.Element;

const drawnAs = (render: TriggerRender | undefined) => (render ? { render } : {});

// Each trigger inside the root it needs. A trigger's text is often a label of live state (the project a new draft
// is in, the model in use), so it must follow that state rather than keep the text it was first drawn with.
const triggers: ReadonlyArray<readonly [string, Trigger]> = [
  ["menu", (props) => <Menu><MenuTrigger {...drawnAs(props.render)}>{props.children}</MenuTrigger></Menu>],
  ["popover", (props) => <Popover><PopoverTrigger {...drawnAs(props.render)}>{props.children}</PopoverTrigger></Popover>],
  ["popover close", (props) => <Popover><PopoverClose {...drawnAs(props.render)}>{props.children}</PopoverClose></Popover>],
  ["tooltip", (props) => <Tooltip><TooltipTrigger {...drawnAs(props.render)}>{props.children}</TooltipTrigger></Tooltip>],
  ["dialog", (props) => <Dialog><DialogTrigger {...drawnAs(props.render)}>{props.children}</DialogTrigger></Dialog>],
  ["dialog close", (props) => <Dialog><DialogClose {...drawnAs(props.render)}>{props.children}</DialogClose></Dialog>],
  ["collapsible", (props) => <Collapsible><CollapsibleTrigger {...drawnAs(props.render)}>{props.children}</CollapsibleTrigger></Collapsible>],
];

const renders: ReadonlyArray<readonly [string, TriggerRender | undefined]> = [
  ["its own button", undefined],
  ["the caller's element", (props) => <a {...props} />],
];

describe.each(triggers)("a %s trigger", (_name, Trigger) => {
  test.each(renders)("drawn as %s keeps a lone text child live", (_how, renderAs) => {
    const [label, setLabel] = createSignal("proj");
    const { container } = render(() => <Trigger render={renderAs}>{label()}</Trigger>);
    const trigger = container.firstElementChild as HTMLElement;
    for (const next of ["Third project", "", "proj2"]) {
      setLabel(next);
      expect(trigger.textContent).toBe(next);
    }
  });

  test.each(renders)("drawn as %s keeps text beside an element live without rebuilding the element", (_how, renderAs) => {
    const [label, setLabel] = createSignal("proj");
    const { container } = render(() => (
      <Trigger render={renderAs}>
        <span data-testid="icon" />
        {label()}
      </Trigger>
    ));
    const trigger = container.firstElementChild as HTMLElement;
    const icon = trigger.querySelector('[data-testid="icon"]');
    setLabel("Third project");
    expect(trigger.textContent).toBe("Third project");
    expect(trigger.querySelectorAll('[data-testid="icon"]')).toHaveLength(1);
    expect(trigger.querySelector('[data-testid="icon"]')).toBe(icon);
  });
});
