// The inside of a toast: its type icon or leading icon, title, description (clamped when a long error, with a
// copy button), the detail section, the action buttons and the dismiss button.
import Check from "lucide-solid/icons/check";
import ChevronDown from "lucide-solid/icons/chevron-down";
import ChevronUp from "lucide-solid/icons/chevron-up";
import CircleAlert from "lucide-solid/icons/circle-exclamation-point";
import CircleCheck from "lucide-solid/icons/circle-check";
import Copy from "lucide-solid/icons/copy";
import Info from "lucide-solid/icons/info";
import TriangleAlert from "lucide-solid/icons/triangle-exclamation-point";
import X from "lucide-solid/icons/x";
import { type Accessor, createMemo, createSignal, For, type JSX, mergeProps, onCleanup, Show, splitProps } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { writeTextToClipboard } from "../../lib/clipboard.ts";
import { buttonVariants } from "../controls/button.tsx";
import { MatrixLoader } from "../controls/status-marks.tsx";
import type { StoredToast, ThreadToastData, ToastButtonProps, ToastContent, ToastStore } from "./toast.logic.ts";

type Store = ToastStore<ThreadToastData>;
type Toast = StoredToast<ThreadToastData>;

const LONG_ERROR_DESCRIPTION = 180;
const COPIED_MS = 2000;

export function renderContent(content: ToastContent<unknown>): JSX.Element {
  if (content === null || content === undefined || typeof content === "boolean") return null;
  if (typeof content === "string" || typeof content === "number") return String(content);
  if (typeof content === "function") return content() as JSX.Element;
  return content as JSX.Element;
}

function TypeIcon(props: { type: string | undefined }) {
  const box = "flex h-[1lh] w-4 shrink-0 items-center justify-center [&>svg]:size-4";
  return (
    <>
      {(() => {
        switch (props.type) {
          case "error":
            return (
              <span class={cn(box, "text-destructive")}>
                <CircleAlert aria-hidden="true" />
              </span>
            );
          case "info":
            return (
              <span class={cn(box, "text-info")}>
                <Info aria-hidden="true" />
              </span>
            );
          case "warning":
            return (
              <span class={cn(box, "text-warning")}>
                <TriangleAlert aria-hidden="true" />
              </span>
            );
          case "success":
            return (
              <span class={cn(box, "text-success")}>
                <CircleCheck aria-hidden="true" />
              </span>
            );
          case "loading":
            return (
              <span class={cn(box, "opacity-80")}>
                <MatrixLoader variant="twinkle" label={null} />
              </span>
            );
          default:
            return null;
        }
      })()}
    </>
  );
}

function ToastButton(props: {
  button: ToastButtonProps;
  variant: NonNullable<ThreadToastData["actionVariant"]>;
  slot?: string;
  type?: string | undefined;
}) {
  // read through `props.button` each time: an updated toast hands over a new button object
  const [own, rest] = splitProps(
    mergeProps(() => props.button) as ToastButtonProps & Record<string, unknown>,
    ["children", "className", "onClick"],
  );
  return (
    <button
      type="button"
      {...(rest as JSX.ButtonHTMLAttributes<HTMLButtonElement>)}
      data-slot={props.slot}
      data-type={props.slot ? props.type : undefined}
      class={buttonVariants({ variant: props.variant, size: "xs", className: own.className ?? "" })}
      onClick={(event) => own.onClick?.(event)}
    >
      {own.children as JSX.Element}
    </button>
  );
}

function CopyErrorButton(props: { text: string }) {
  const [copied, setCopied] = createSignal(false);
  let reset: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(reset));
  const label = () => (copied() ? "Copied error" : "Copy error");
  return (
    <button
      type="button"
      data-slot="toast-copy"
      aria-label={label()}
      title={label()}
      class={buttonVariants({ variant: "ghost", size: "icon-xs", className: "size-5 sm:size-5" })}
      onClick={() => {
        writeTextToClipboard(props.text, "error").then(
          (written) => {
            if (!written) return;
            setCopied(true);
            clearTimeout(reset);
            reset = setTimeout(() => setCopied(false), COPIED_MS);
          },
          () => undefined,
        );
      }}
    >
      <Show when={copied()} fallback={<Copy aria-hidden="true" class="size-3.5" />}>
        <Check aria-hidden="true" class="size-3.5 text-success" />
      </Show>
    </button>
  );
}

/** The icon, text and controls of a toast. */
export function ToastBody(props: { toast: Accessor<Toast>; titleId: string; descriptionId: string }) {
  const toast = props.toast;
  const data = () => toast().data;
  const title = createMemo(() => toast().title);
  const description = createMemo(() => toast().description);
  const leadingIcon = createMemo(() => data()?.leadingIcon);
  const detail = createMemo(() => data()?.expandableContent);
  const titleNode = createMemo(() => renderContent(title()));
  const descriptionNode = createMemo(() => renderContent(description()));
  const leadingNode = createMemo(() => renderContent(leadingIcon()));
  const detailNode = createMemo(() => renderContent(detail()));
  const [detailOpen, setDetailOpen] = createSignal(false);
  const copyText = () => {
    const text = description();
    return toast().type === "error" && typeof text === "string" && !data()?.hideCopyButton ? text : undefined;
  };
  const clamped = () => {
    const text = description();
    return toast().type === "error" && typeof text === "string" && text.length >= LONG_ERROR_DESCRIPTION;
  };
  const hasAction = () => toast().actionProps?.children !== undefined && toast().actionProps?.children !== null;
  const hasTrailing = () =>
    copyText() !== undefined || !!toast().actionProps || !!data()?.additionalActions?.length || !!data()?.secondaryActionProps;
  const stacked = () => !!toast().actionProps && data()?.actionLayout === "stacked-end";
  const detailLabel = () =>
    detailOpen() ? (data()?.expandableLabels?.collapse ?? "Hide details") : (data()?.expandableLabels?.expand ?? "Show details");
  const toggleDetail = () => setDetailOpen((open) => !open);
  const Chevron = () => (
    <Show when={detailOpen()} fallback={<ChevronDown aria-hidden="true" class="size-3.5 shrink-0" />}>
      <ChevronUp aria-hidden="true" class="size-3.5 shrink-0" />
    </Show>
  );

  return (
    <div
      class={cn(
        "flex text-sm",
        stacked()
          ? "flex-col gap-2 px-3.5 py-2.5"
          : cn("items-center justify-between gap-1.5 py-3 pl-3.5", hasTrailing() ? "pr-6" : "pr-10"),
      )}
    >
      <div class={cn("flex min-w-0 flex-1 gap-2", stacked() && "pr-5")}>
        <Show
          when={leadingIcon() !== undefined && leadingIcon() !== null}
          fallback={
            <Show when={["error", "info", "loading", "success", "warning"].includes(toast().type ?? "")}>
              <div data-slot="toast-icon" class="flex">
                <TypeIcon type={toast().type} />
              </div>
            </Show>
          }
        >
          <div data-slot="toast-icon" class="flex h-[1lh] w-4 shrink-0 items-center justify-center">
            {leadingNode()}
          </div>
        </Show>
        <div class="flex min-w-0 flex-1 flex-col gap-0.5">
          <Show when={titleNode() !== null && titleNode() !== undefined}>
            <h2 id={props.titleId} data-slot="toast-title" data-type={toast().type} class="font-medium wrap-break-word">
              {titleNode()}
            </h2>
          </Show>
          <Show when={descriptionNode() !== null && descriptionNode() !== undefined}>
            <Show
              when={detail() !== undefined && data()?.expandableDescriptionTrigger}
              fallback={
                <div
                  id={props.descriptionId}
                  data-slot="toast-description"
                  class={cn("select-text text-muted-foreground wrap-break-word", clamped() && "line-clamp-4")}
                >
                  {descriptionNode()}
                </div>
              }
            >
              <div
                id={props.descriptionId}
                data-slot="toast-description"
                role="button"
                tabIndex={0}
                aria-expanded={detailOpen()}
                aria-label={detailLabel()}
                title={detailLabel()}
                class={cn("flex cursor-pointer items-start gap-1 select-text text-muted-foreground wrap-break-word")}
                onClick={toggleDetail}
                onKeyDown={(event) => {
                  if (event.key !== "Enter" && event.key !== " ") return;
                  event.preventDefault();
                  toggleDetail();
                }}
              >
                <span class={cn("min-w-0", clamped() && "line-clamp-4")}>{descriptionNode()}</span>
                <Chevron />
              </div>
            </Show>
          </Show>
          <Show when={detail() !== undefined && detail() !== null}>
            <Show when={!data()?.expandableDescriptionTrigger}>
              <button
                type="button"
                aria-expanded={detailOpen()}
                class="flex w-fit items-center gap-1 text-muted-foreground text-xs hover:text-foreground"
                onClick={toggleDetail}
              >
                <Chevron />
                {detailLabel()}
              </button>
            </Show>
            <Show when={detailOpen()}>
              <div class="mt-2 max-h-40 overflow-auto select-text">{detailNode()}</div>
            </Show>
          </Show>
        </div>
      </div>
      <Show when={hasTrailing()}>
        <div class={cn("flex shrink-0 items-center gap-1.5", stacked() && "w-full justify-end")}>
          <Show when={copyText()}>{(text) => <CopyErrorButton text={text()} />}</Show>
          <For each={data()?.additionalActions ?? []}>
            {(action) => <ToastButton button={action.props} variant={data()?.secondaryActionVariant ?? "outline"} />}
          </For>
          <Show when={data()?.secondaryActionProps}>
            {(button) => <ToastButton button={button()} variant={data()?.secondaryActionVariant ?? "outline"} />}
          </Show>
          <Show when={hasAction() && toast().actionProps}>
            {(button) => (
              <ToastButton
                button={button()}
                variant={data()?.actionVariant ?? "default"}
                slot="toast-action"
                type={toast().type}
              />
            )}
          </Show>
        </div>
      </Show>
    </div>
  );
}

export function DismissButton(props: { store: Store; toast: Accessor<Toast> }) {
  return (
    <button
      type="button"
      aria-label="Dismiss notification"
      data-slot="toast-close"
      class={cn(
        "absolute -top-1.5 -right-1.5 z-10 flex size-6 items-center justify-center rounded-full border",
        "bg-popover text-muted-foreground shadow-sm hover:text-foreground",
      )}
      onClick={() => {
        props.toast().data?.onClose?.();
        props.store.closeToast(props.toast().id);
      }}
    >
      <X aria-hidden="true" class="size-3.5" />
    </button>
  );
}
