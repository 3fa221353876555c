import { fireEvent, render, waitFor } from "@solidjs/testing-library";
import type { JSX } from "solid-js";
import { describe, expect, test, vi } from "vitest";
import { ChatMarkdown } from "./ChatMarkdown.tsx";
import {
  ChatMarkdownServicesProvider,
  defaultChatMarkdownServices,
  failure,
  success,
  type ChatMarkdownServices,
} from "./markdownServices.ts";

function withServices(overrides: Partial<ChatMarkdownServices>, view: () => JSX.Element) {
  const services = { ...defaultChatMarkdownServices, ...overrides };
  return render(() => <ChatMarkdownServicesProvider value={services}>{view()}</ChatMarkdownServicesProvider>);
}

const threadRef = { environmentId: "env", threadId: "thread" };

describe("web links", () => {
  test("a plain address keeps its scheme with the icon; mailto gets no icon; fragment links stay in the page", async () => {
    const { container } = render(() => <ChatMarkdown text={"https://example.com/a/b and [mail](mailto:a@b.c) and [up](#top)"} />);
    const [web, mail, fragment] = [...container.querySelectorAll("a")];
    expect(web!.querySelector(".chat-markdown-link-leading")!.textContent).toBe("https://");
    expect(web!.querySelectorAll("wbr").length).toBe("example.com/a/b".length);
    expect(web!.getAttribute("target")).toBe("_blank");
    expect(web!.getAttribute("rel")).toBe("noopener noreferrer");
    // the address shows in the kit's tooltip, not as a title
    expect(web!.hasAttribute("title")).toBe(false);
    web!.dispatchEvent(Object.assign(new Event("pointerenter"), { pointerType: "mouse" }));
    await expect.poll(() => document.querySelector('[data-slot="tooltip-popup"]')?.textContent, { timeout: 2_000 }).toBe("https://example.com/a/b");
    expect(mail!.querySelector(".chat-markdown-link-favicon")).toBeNull();
    expect(mail!.hasAttribute("data-kit-tooltip-trigger")).toBe(false);
    expect(mail!.getAttribute("target")).toBe("_blank");
    expect(fragment!.hasAttribute("target")).toBe(false);
  });

  test("without a favicon service links show the globe; a failed host never requests its icon again", () => {
    const empty = withServices({ faviconServiceUrl: "" }, () => <ChatMarkdown text={"https://a.example.org/x"} />);
    expect(empty.container.querySelector(".chat-markdown-link-favicon img")).toBeNull();
    expect(empty.container.querySelector(".chat-markdown-link-favicon svg")).not.toBeNull();

    const { container } = withServices({ faviconServiceUrl: "https://icons.test" }, () => (
      <ChatMarkdown text={"[one](https://b.example.org/1)"} />
    ));
    const image = container.querySelector(".chat-markdown-link-favicon img")!;
    expect(image.getAttribute("src")).toBe("https://icons.test/s2/favicons?domain=b.example.org&sz=32");
    fireEvent.error(image);
    expect(container.querySelector(".chat-markdown-link-favicon img")).toBeNull();
    const later = withServices({ faviconServiceUrl: "https://icons.test" }, () => <ChatMarkdown text={"[two](https://b.example.org/2)"} />);
    expect(later.container.querySelector(".chat-markdown-link-favicon img")).toBeNull();
  });

  test("a link's icon is asked for its host with the port, as the site at that port serves its own", () => {
    const { container } = withServices({ faviconServiceUrl: "https://icons.test" }, () => <ChatMarkdown text={"[dev](http://c.example.org:5173/app)"} />);
    expect(container.querySelector(".chat-markdown-link-favicon img")!.getAttribute("src")).toBe("https://icons.test/s2/favicons?domain=c.example.org%3A5173&sz=32");
  });
});

describe("file chips", () => {
  test("a chip opens in the editor without a thread, and a failure shows a toast", async () => {
    const openInPreferredEditor = vi.fn(async () => failure(new Error("no editor")));
    const showToast = vi.fn();
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { container } = withServices({ actions: { ...defaultChatMarkdownServices.actions, openInPreferredEditor }, showToast }, () => (
      <ChatMarkdown text={"[a](src/a.ts#L3)"} cwd="/repo" />
    ));
    fireEvent.click(container.querySelector(".chat-markdown-file-link")!);
    await waitFor(() => expect(showToast).toHaveBeenCalledWith({ type: "error", title: "Unable to open file", description: "no editor" }));
    expect(openInPreferredEditor).toHaveBeenCalledWith("/repo/src/a.ts:3");
    expect(errors).toHaveBeenCalledWith("[chat-markdown] action failed", { operation: "open-file-in-editor", target: "/repo/src/a.ts:3" }, expect.any(Error));
    errors.mockRestore();
  });

  test("with a thread a workspace file opens in the file preview; an HTML file in the integrated browser", async () => {
    const openFileInPanel = vi.fn();
    const openFileInPreview = vi.fn(async () => success(undefined));
    const { container } = withServices(
      { openFileInPanel, isPreviewSupported: () => true, actions: { ...defaultChatMarkdownServices.actions, openFileInPreview } },
      () => <ChatMarkdown text={"`src/a.ts:7` and [page](docs/index.html)"} cwd="/repo" threadRef={threadRef} />,
    );
    const [code, page] = [...container.querySelectorAll(".chat-markdown-file-link")];
    fireEvent.click(code!);
    expect(openFileInPanel).toHaveBeenCalledWith(threadRef, "src/a.ts", 7);
    fireEvent.click(page!);
    await waitFor(() => expect(openFileInPreview).toHaveBeenCalledWith(threadRef, "/repo/docs/index.html"));
  });
});

describe("code cards and tables", () => {
  test("a card shows the fence title, toggles wrapping and copies its code", async () => {
    const writeTextToClipboard = vi.fn(async () => true);
    const { container, getByLabelText } = withServices({ writeTextToClipboard }, () => (
      <ChatMarkdown text={"```rust filename=x.rs\nfn main() {}\n```"} />
    ));
    const card = container.querySelector(".chat-markdown-codeblock")!;
    expect(card.getAttribute("data-language")).toBe("rust");
    expect(card.querySelector(".chat-markdown-codeblock-title")!.textContent).toBe("x.rs");
    expect(card.getAttribute("data-wrap")).toBe("true");
    fireEvent.click(getByLabelText("Disable line wrap"));
    expect(card.getAttribute("data-wrap")).toBe("false");
    // the copy icon shows still when the card is drawn, and plays its swap once copied
    const icon = () => getByLabelText(/^Cop/).querySelector("span")!;
    expect(icon().classList.contains("t-icon-swap")).toBe(false);
    fireEvent.click(getByLabelText("Copy code"));
    await waitFor(() => expect(getByLabelText("Copied")).toBeTruthy());
    expect(icon().classList.contains("t-icon-swap")).toBe(true);
    expect(writeTextToClipboard).toHaveBeenCalledWith("fn main() {}\n", "code");
  });

  test("without a fence title a language with its own icon shows the icon alone, others their name", () => {
    const resolveFileIcon = (path: string) => (path === "file.css" ? { name: "css-icon", token: "css" } : { name: "file", token: "default" });
    const { container } = withServices({ resolveFileIcon }, () => <ChatMarkdown text={"```css\na {}\n```\n\n```zz\nx\n```"} />);
    const [css, other] = [...container.querySelectorAll(".chat-markdown-codeblock-title")];
    expect(css!.querySelector('[aria-label="Language: css"] svg[data-icon-token="css"]')).not.toBeNull();
    expect(css!.textContent).toBe("");
    expect(other!.textContent).toBe("zz");
  });

  test("a pre that is not a lone code element stays a plain pre without a header", () => {
    const { container } = render(() => <ChatMarkdown text={"<pre><code>a</code><code>b</code></pre>"} />);
    expect(container.querySelector("pre")).not.toBeNull();
    expect(container.querySelector(".chat-markdown-codeblock")).toBeNull();
  });

  test("a table copies as CSV from its menu; the expand toggle follows the word-wrap setting", async () => {
    const writeTextToClipboard = vi.fn(async () => true);
    const { container, getByLabelText, getByText } = withServices({ writeTextToClipboard, getWordWrap: () => false }, () => (
      <ChatMarkdown text={"| a | b |\n|---|---|\n| a, b | 2 |"} />
    ));
    expect(container.querySelector(".chat-markdown-table-container")!.getAttribute("data-expanded")).toBe("false");
    fireEvent.click(getByLabelText("Expand table cells"));
    expect(container.querySelector(".chat-markdown-table-container")!.getAttribute("data-expanded")).toBe("true");
    fireEvent.click(getByLabelText("Copy table"));
    fireEvent.click(getByText("Copy as CSV"));
    await waitFor(() => expect(writeTextToClipboard).toHaveBeenCalledWith('a,b\n"a, b",2', "table"));
  });
});
