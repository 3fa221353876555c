// Web links with their site icon and breakable address, in-message fragment links and file chips that open the
// file (skill chips: skillChip.tsx).
import type { ScopedThreadRef } from "@kavri/client-runtime";
import GlobeIcon from "lucide-solid/icons/globe";
import { createMemo, createSignal, For, Show, splitProps, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { CHAT_INLINE_CHIP_CLASS_NAME } from "./chipStyles.ts";
import type { MarkdownVChild } from "./markdownPipeline.logic.ts";
import { renderMarkdownChild, renderMarkdownChildren } from "./markdownRender.ts";
import {
  reportMarkdownActionFailure,
  useChatMarkdownServices,
  type ChatMarkdownServices,
  type MarkdownActionOperation,
  type MarkdownActionResult,
  type MarkdownLocalApi,
} from "./markdownServices.ts";
import { FileTagChipContent } from "./fileTagChip.tsx";
import { MarkdownTooltip } from "./markdownTooltip.tsx";
import { faviconUrlForOrigin } from "../../lib/favicon.ts";

/** The host of an absolute HTTP or HTTPS URL, else null. */
export function resolveExternalWebLinkHost(href: string | null | undefined): string | null {
  if (!href) return null;
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  return url.hostname === "" ? null : url.hostname;
}

const failedFaviconHosts = new Set<string>();

/** Splits a link text into its leading part (scheme prefix or first character) and the rest. */
export function splitLinkLeading(text: string): { leading: string; rest: string } {
  const scheme = /^(?:https?:\/\/)/i.exec(text);
  if (scheme) return { leading: scheme[0], rest: text.slice(scheme[0].length) };
  const first = text.codePointAt(0);
  if (first === undefined) return { leading: "", rest: "" };
  const length = first > 0xffff ? 2 : 1;
  return { leading: text.slice(0, length), rest: text.slice(length) };
}

function BreakAnywhere(props: { text: string }): JSX.Element {
  return (
    <For each={Array.from(props.text)}>
      {(character) => (
        <>
          {character}
          <wbr />
        </>
      )}
    </For>
  );
}

function LinkFavicon(props: { href: string; host: string }): JSX.Element {
  const services = useChatMarkdownServices();
  const [failedHere, setFailedHere] = createSignal(false);
  const source = () => faviconUrlForOrigin(props.href, 32, services.faviconServiceUrl);
  const showImage = () => source() !== null && !failedHere() && !failedFaviconHosts.has(props.host);
  return (
    <span class="chat-markdown-link-favicon" aria-hidden="true">
      <Show when={showImage()} fallback={<GlobeIcon class="block size-full shrink-0 select-none" />}>
        <img
          src={source() ?? undefined}
          alt=""
          loading="lazy"
          draggable={false}
          referrerpolicy="no-referrer"
          class="block size-full shrink-0 select-none rounded-sm"
          onError={() => {
            failedFaviconHosts.add(props.host);
            setFailedHere(true);
          }}
        />
      </Show>
    </span>
  );
}

function normalizeFragmentId(id: string): string {
  return id.replace(/^(?:user-content-)+/, "");
}

/** Scrolls to a fragment target, preferring the link's own message. Returns whether a target was found. */
export function jumpToMarkdownFragment(anchor: HTMLElement, href: string): boolean {
  const raw = href.slice(1);
  let decoded: string;
  try {
    decoded = decodeURIComponent(raw);
  } catch {
    decoded = raw;
  }
  const normalized = normalizeFragmentId(decoded);
  const matches = (element: Element) => element.id === decoded || normalizeFragmentId(element.id) === normalized;
  const scope = anchor.closest(".chat-markdown");
  const target =
    (scope ? [...scope.querySelectorAll("[id]")].find(matches) : undefined) ??
    document.getElementById(decoded) ??
    [...document.querySelectorAll("[id]")].find(matches);
  if (!target) return false;
  const url = new URL(location.href);
  url.hash = raw;
  history.pushState(history.state, "", url);
  target.scrollIntoView({ block: "nearest", inline: "nearest" });
  return true;
}

function isPlainPrimaryClick(event: MouseEvent): boolean {
  return !event.defaultPrevented && event.button === 0 && !event.metaKey && !event.ctrlKey && !event.shiftKey && !event.altKey;
}

function callHandler<E extends Event>(handler: unknown, event: E): void {
  if (typeof handler === "function") handler(event);
  else if (Array.isArray(handler) && typeof handler[0] === "function") handler[0](handler[1], event);
}

export async function showExternalLinkContextMenu(
  href: string,
  position: { x: number; y: number },
  api: MarkdownLocalApi,
  openInPreview: (url: string) => Promise<MarkdownActionResult>,
  writeText: ChatMarkdownServices["writeTextToClipboard"],
  report: typeof reportMarkdownActionFailure = reportMarkdownActionFailure,
): Promise<void> {
  let choice: string | null;
  try {
    choice = await api.contextMenu.show(
      [
        { id: "open-in-preview", label: "Open in integrated browser" },
        { id: "open-external", label: "Open in system browser" },
        { id: "copy-link", label: "Copy Link" },
      ],
      position,
    );
  } catch (error) {
    report({ operation: "show-link-context-menu", target: href }, error);
    return;
  }
  const run = async (operation: MarkdownActionOperation, action: () => Promise<void>) => {
    try {
      await action();
    } catch (error) {
      report({ operation, target: href }, error);
    }
  };
  if (choice === "open-in-preview") {
    await run("open-link-in-preview", async () => {
      const result = await openInPreview(href);
      if (result._tag === "Failure" && !result.interrupted) report({ operation: "open-link-in-preview", target: href }, result.cause);
    });
  } else if (choice === "open-external") {
    await run("open-link-external", () => api.shell.openExternal(href));
  } else if (choice === "copy-link") {
    await run("copy-link", async () => {
      await writeText(href, "link");
    });
  }
}

export interface MarkdownExternalLinkProps extends JSX.AnchorHTMLAttributes<HTMLAnchorElement> {
  plainText: string | null;
  childList: () => readonly MarkdownVChild[];
  canOpenInPreview: boolean;
  openInPreview: (url: string) => Promise<MarkdownActionResult>;
}

export function MarkdownExternalLink(props: MarkdownExternalLinkProps): JSX.Element {
  const services = useChatMarkdownServices();
  const [local, rest] = splitProps(props, ["plainText", "childList", "canOpenInPreview", "openInPreview", "children", "href", "onClick", "onContextMenu"]);
  const host = createMemo(() => resolveExternalWebLinkHost(local.href));
  const sameDocument = () => local.href?.startsWith("#") ?? false;
  // An anchor without an address (a named target in raw HTML) opens nothing.
  const opensWindow = () => Boolean(local.href) && !sameDocument();
  const firstString = () => {
    const first = local.childList()[0];
    return typeof first === "string" && first !== "" ? first : null;
  };
  const content = (): JSX.Element => {
    const webHost = host();
    if (!webHost) return local.children;
    const icon = <LinkFavicon href={local.href ?? ""} host={webHost} />;
    const text = local.plainText ?? firstString();
    if (text !== null) {
      const { leading, rest: tail } = splitLinkLeading(text);
      return (
        <>
          <span class="chat-markdown-link-leading">
            {icon}
            {leading}
          </span>
          <BreakAnywhere text={tail} />
          {local.plainText === null ? renderMarkdownChildren(() => local.childList().slice(1)) : null}
        </>
      );
    }
    return (
      <>
        <span class="chat-markdown-link-leading">
          {icon}
          {renderMarkdownChild(() => local.childList()[0])}
        </span>
        {renderMarkdownChildren(() => local.childList().slice(1))}
      </>
    );
  };
  const anchor = (trigger: Record<string, unknown> = {}) => (
    <a
      {...rest}
      {...trigger}
      href={local.href}
      target={opensWindow() ? "_blank" : undefined}
      rel={opensWindow() ? "noopener noreferrer" : undefined}
      onClick={(event) => {
        callHandler(local.onClick, event);
        if (!sameDocument() || !isPlainPrimaryClick(event) || !local.href) return;
        if (jumpToMarkdownFragment(event.currentTarget, local.href)) event.preventDefault();
      }}
      onContextMenu={(event) => {
        callHandler(local.onContextMenu, event);
        const href = local.href;
        if (!local.canOpenInPreview || !href || !host()) return;
        event.preventDefault();
        event.stopPropagation();
        const api = services.readLocalApi();
        if (!api) return;
        void showExternalLinkContextMenu(href, { x: event.clientX, y: event.clientY }, api, local.openInPreview, services.writeTextToClipboard);
      }}
    >
      {content()}
    </a>
  );
  // Only a web address gets the tooltip: a fragment or mail link shows what it says.
  return (
    <Show when={host() && local.href} fallback={anchor()}>
      {(href) => <MarkdownTooltip content={href()} class="max-w-[min(36rem,calc(100vw-2rem))] wrap-anywhere" render={anchor} />}
    </Show>
  );
}

export interface MarkdownFileLinkProps {
  href: string;
  targetPath: string;
  iconPath: string;
  displayPath: string;
  workspaceRelativePath: string | null;
  line?: number | undefined;
  label: string;
  copyMarkdown: string;
  theme: "light" | "dark";
  threadRef?: ScopedThreadRef | undefined;
  onOpen: (targetPath: string) => Promise<MarkdownActionResult<unknown>>;
  onOpenInBrowser?: (() => Promise<MarkdownActionResult<unknown>>) | undefined;
  class?: string | undefined;
}

function errorDescription(cause: unknown): string {
  return cause instanceof Error ? cause.message : "An error occurred.";
}

export function MarkdownFileLink(props: MarkdownFileLinkProps): JSX.Element {
  const services = useChatMarkdownServices();
  const runAction = async (operation: MarkdownActionOperation, title: string, action: () => Promise<MarkdownActionResult<unknown>>) => {
    const fail = (cause: unknown) => {
      reportMarkdownActionFailure({ operation, target: props.targetPath }, cause);
      services.showToast({ type: "error", title, description: errorDescription(cause) });
    };
    try {
      const result = await action();
      if (result._tag === "Failure" && !result.interrupted) fail(result.cause);
    } catch (error) {
      fail(error);
    }
  };
  const openInEditor = () => runAction("open-file-in-editor", "Unable to open file", () => props.onOpen(props.targetPath));
  const openInBrowser = () => {
    const open = props.onOpenInBrowser;
    if (open) void runAction("open-file-in-browser", "Unable to open file in browser", open);
  };
  const openInPreview = () => {
    const relative = props.workspaceRelativePath;
    const threadRef = props.threadRef;
    if (!threadRef || !relative || !services.openFileInPanel) {
      void openInEditor();
      return;
    }
    services.openFileInPanel(threadRef, relative, props.line);
  };
  const copyPath = async (title: string, value: string) => {
    const failToast = (description: string) => services.showToast({ type: "error", title: `Failed to copy ${title.toLowerCase()}`, description });
    try {
      await services.writeTextToClipboard(value, title.toLowerCase());
      services.showToast({ type: "success", title: `${title} copied`, description: value });
    } catch (error) {
      if (error instanceof Error && error.name === "ClipboardApiUnavailableError") {
        failToast("Clipboard API unavailable.");
        return;
      }
      reportMarkdownActionFailure({ operation: "copy-file-path", target: props.targetPath, copyTarget: title }, error);
      failToast(errorDescription(error));
    }
  };
  return (
    <MarkdownTooltip
      content={<div class="markdown-file-link-tooltip-scroll">{props.displayPath}</div>}
      class="max-w-[min(40rem,calc(100vw-2rem))]"
      render={(trigger) => (
        <a
          {...trigger}
          href={props.href}
          class={cn(CHAT_INLINE_CHIP_CLASS_NAME, "chat-markdown-file-link cursor-pointer no-underline transition-colors hover:bg-accent/70", props.class)}
          data-markdown-copy={props.copyMarkdown}
          onClick={(event) => {
            event.preventDefault();
            event.stopPropagation();
            if (props.onOpenInBrowser) openInBrowser();
            else openInPreview();
          }}
          onContextMenu={(event) => {
            event.preventDefault();
            event.stopPropagation();
            const api = services.readLocalApi();
            if (!api) return;
            const items = [
              { id: "open", label: "Open in editor" },
              ...(props.onOpenInBrowser ? [{ id: "open-in-browser", label: "Open in integrated browser" }] : []),
              { id: "copy-relative", label: "Copy relative path" },
              { id: "copy-full", label: "Copy full path" },
            ];
            void api.contextMenu.show(items, { x: event.clientX, y: event.clientY }).then(
              (choice) => {
                if (choice === "open") void openInEditor();
                else if (choice === "open-in-browser") openInBrowser();
                else if (choice === "copy-relative") void copyPath("Relative path", props.displayPath);
                else if (choice === "copy-full") void copyPath("Full path", props.targetPath);
              },
              (error: unknown) => reportMarkdownActionFailure({ operation: "show-file-context-menu", target: props.targetPath }, error),
            );
          }}
        >
          <FileTagChipContent path={props.iconPath} label={props.label} theme={props.theme} selectable />
        </a>
      )}
    />
  );
}

