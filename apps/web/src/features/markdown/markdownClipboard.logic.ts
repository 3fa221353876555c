// Copying out of rendered chat Markdown: a selection becomes Markdown source (links, emphasis, lists, fences,
// tables kept) plus a cleaned copy of the HTML, instead of the flattened text the browser would copy.
import { codeFenceFor } from "./markdownCode.logic.ts";

export interface ChatMarkdownClipboardPayload {
  text: string;
  html: string;
}

const SKIPPED_TAGS = new Set(["BUTTON", "INPUT", "SCRIPT", "STYLE", "TEMPLATE"]);
const HTML_REMOVED_SELECTOR = 'button, input, script, style, svg, [aria-hidden="true"], .select-none, .sr-only';
const CHIP_REMOVED_SELECTOR = 'svg, [aria-hidden="true"]';

function isSkipped(element: Element): boolean {
  if (SKIPPED_TAGS.has(element.tagName) || element.tagName.toLowerCase() === "svg") return true;
  if (element.getAttribute("aria-hidden") === "true") return true;
  return element.classList.contains("select-none") || element.classList.contains("sr-only");
}

function wrapMarkers(content: string, marker: string): string {
  const match = /^(\s*)([\s\S]*?)(\s*)$/.exec(content)!;
  if (match[2] === "") return content;
  return `${match[1]}${marker}${match[2]}${marker}${match[3]}`;
}

function serializeChildren(node: Node): string {
  let out = "";
  for (const child of node.childNodes) out += serializeNode(child);
  return out;
}

function isWebUrl(href: string | null): href is string {
  return href !== null && /^https?:\/\//i.test(href);
}

function serializeList(list: Element): string {
  const items = [...list.children].filter((child) => child.tagName === "LI");
  if (items.length === 0) return "";
  const ordered = list.tagName === "OL";
  const startValue = Number.parseInt(list.getAttribute("start") ?? "", 10);
  let number = Number.isFinite(startValue) ? startValue : 1;
  const lines = items.map((item) => {
    let marker = ordered ? `${number}. ` : "- ";
    number += 1;
    const checkbox = item.querySelector('input[type="checkbox"]');
    const prefix = checkbox ? ((checkbox as HTMLInputElement).checked ? "[x] " : "[ ] ") : "";
    let content = serializeChildren(item).replace(/\n{3,}/g, "\n\n").trim();
    const tight = ![...item.children].some((child) => child.tagName === "P");
    if (tight) content = content.replace(/\n{2,}/g, "\n");
    const indent = " ".repeat(marker.length);
    const [first = "", ...rest] = content.split("\n");
    marker += prefix;
    return [marker + first, ...rest.map((line) => (line === "" ? "" : indent + line))].join("\n");
  });
  return `${lines.join("\n")}\n\n`;
}

function alignmentMarker(cell: Element): string {
  const align = (cell as HTMLElement).style?.textAlign;
  if (align === "center") return ":---:";
  if (align === "right") return "---:";
  return "---";
}

function tableRows(table: Element): Element[] {
  const rows: Element[] = [];
  for (const child of table.children) {
    if (child.tagName === "TR") rows.push(child);
    else if (child.tagName === "THEAD" || child.tagName === "TBODY") {
      for (const row of child.children) if (row.tagName === "TR") rows.push(row);
    }
  }
  return rows;
}

function cellsOf(row: Element): Element[] {
  return [...row.children].filter((cell) => cell.tagName === "TH" || cell.tagName === "TD");
}

function serializeTable(table: Element): string {
  const lines: string[] = [];
  for (const row of tableRows(table)) {
    const cells = cellsOf(row);
    if (cells.length === 0) continue;
    const texts = cells.map((cell) => serializeChildren(cell).replace(/\n+/g, " ").trim().replaceAll("|", "\\|"));
    lines.push(`| ${texts.join(" | ")} |`);
    if (lines.length === 1) lines.push(`| ${cells.map(alignmentMarker).join(" | ")} |`);
  }
  return lines.length === 0 ? "" : `${lines.join("\n")}\n\n`;
}

function serializeDetails(details: Element): string {
  const open = details.getAttribute("data-markdown-details-open") === "true";
  const summary = [...details.children].find((child) => child.hasAttribute("data-markdown-details-summary"));
  const summaryText = summary?.textContent?.trim() || "Details";
  let content = "";
  for (const child of details.children) {
    const panel = child.hasAttribute("data-markdown-details-content") ? child : child.querySelector("[data-markdown-details-content]");
    if (panel) {
      content = serializeChildren(panel).trim();
      break;
    }
  }
  let out = `${open ? "<details open>" : "<details>"}\n<summary>${summaryText}</summary>`;
  if (content !== "") out += `\n\n${content}`;
  return `${out}\n</details>\n\n`;
}

function serializePre(pre: Element): string {
  let code = pre.textContent ?? "";
  if (code.endsWith("\n")) code = code.slice(0, -1);
  const fence = codeFenceFor(code);
  const card = pre.closest("[data-language]");
  let language = card?.getAttribute("data-language") ?? null;
  if (!language) {
    const className = pre.querySelector("code")?.getAttribute("class") ?? "";
    language = /(?:^|\s)language-([^\s]+)/.exec(className)?.[1] ?? null;
  }
  const label = language && language !== "text" ? language : "";
  return `${fence}${label}\n${code}\n${fence}\n\n`;
}

function serializeInlineCode(code: Element): string {
  const text = code.textContent ?? "";
  let longest = 0;
  for (const match of text.matchAll(/`+/g)) longest = Math.max(longest, match[0].length);
  const fence = "`".repeat(longest === 0 ? 1 : longest + 1);
  const padded = text.startsWith("`") || text.endsWith("`") ? ` ${text} ` : text;
  return `${fence}${padded}${fence}`;
}

function serializeElement(element: Element): string {
  if (element.hasAttribute("data-markdown-details")) return serializeDetails(element);
  const copy = element.getAttribute("data-markdown-copy");
  if (copy !== null) return copy;
  if (isSkipped(element)) return "";
  const tag = element.tagName;
  const heading = /^H([1-6])$/.exec(tag);
  if (heading) return `${"#".repeat(Number(heading[1]))} ${serializeChildren(element).trim()}\n\n`;
  switch (tag) {
    case "BR":
      return "\n";
    case "HR":
      return "---\n\n";
    case "P":
      return `${serializeChildren(element).trim()}\n\n`;
    case "PRE":
      return serializePre(element);
    case "CODE":
      return serializeInlineCode(element);
    case "STRONG":
    case "B":
      return wrapMarkers(serializeChildren(element), "**");
    case "EM":
    case "I":
      return wrapMarkers(serializeChildren(element), "*");
    case "DEL":
    case "S":
      return wrapMarkers(serializeChildren(element), "~~");
    case "A": {
      const href = element.getAttribute("href");
      const content = serializeChildren(element);
      if (!isWebUrl(href)) return content;
      const label = content.trim();
      if (label === "") return "";
      return label === href ? href : `[${label}](${href})`;
    }
    case "IMG": {
      const alt = element.getAttribute("alt") ?? "";
      const src = element.getAttribute("src") ?? "";
      return alt !== "" && src !== "" ? `![${alt}](${src})` : "";
    }
    case "UL":
    case "OL":
      return serializeList(element);
    case "BLOCKQUOTE": {
      const content = serializeChildren(element).replace(/\n{3,}/g, "\n\n").trim();
      if (content === "") return "";
      return `${content
        .split("\n")
        .map((line) => (line === "" ? ">" : `> ${line}`))
        .join("\n")}\n\n`;
    }
    case "TABLE":
      return serializeTable(element);
    case "DIV":
    case "SECTION":
    case "ARTICLE": {
      const content = serializeChildren(element);
      return content !== "" && !content.endsWith("\n") ? `${content}\n` : content;
    }
    default:
      return serializeChildren(element);
  }
}

function serializeNode(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) {
    const text = node.nodeValue ?? "";
    return text.includes("\n") && text.trim() === "" ? "\n" : text;
  }
  if (node.nodeType === Node.ELEMENT_NODE) return serializeElement(node as Element);
  if (node.nodeType === Node.DOCUMENT_FRAGMENT_NODE) return serializeChildren(node);
  return "";
}

/** Tidies serialised Markdown: outside fences, trailing blanks go and blank-line runs shrink to one. */
export function tidyMarkdown(text: string): string {
  return text
    .split(/(```[\s\S]*?(?:```|$))/)
    .map((segment, index) => (index % 2 === 1 ? segment : segment.replace(/[ \t]+\n/g, "\n").replace(/\n{3,}/g, "\n\n")))
    .join("")
    .trim();
}

/** The Markdown of a node's children, tidied. */
export function serializeMarkdownFragment(node: Node): string {
  return tidyMarkdown(serializeChildren(node));
}

function cleanHtml(container: HTMLElement): string {
  for (const element of [...container.querySelectorAll(HTML_REMOVED_SELECTOR)]) {
    if (!element.isConnected && !container.contains(element)) continue;
    const chip = element.closest(".chat-markdown-file-link");
    if (chip && container.contains(chip) && !element.matches(CHIP_REMOVED_SELECTOR)) continue;
    element.remove();
  }
  return container.innerHTML;
}

export function chatMarkdownClipboardPayload(selection: Selection): ChatMarkdownClipboardPayload | null {
  const texts: string[] = [];
  const htmlParts: string[] = [];
  for (let index = 0; index < selection.rangeCount; index += 1) {
    const range = selection.getRangeAt(index);
    if (range.collapsed) continue;
    const container = document.createElement("div");
    container.appendChild(range.cloneContents());
    const text = serializeMarkdownFragment(container);
    if (text === "") continue;
    texts.push(text);
    htmlParts.push(`<meta charset="utf-8">${cleanHtml(container)}`);
  }
  if (texts.length === 0) return null;
  return { text: texts.join("\n\n"), html: htmlParts.join("") };
}

export function serializeTableElementToMarkdown(table: Element): string {
  return serializeTable(table).trim();
}

export function serializeTableElementToCsv(table: Element): string {
  return tableRows(table)
    .map(cellsOf)
    .filter((cells) => cells.length > 0)
    .map((cells) =>
      cells
        .map((cell) => {
          const text = (cell.textContent ?? "").replace(/\s+/g, " ").trim();
          return /[",\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
        })
        .join(","),
    )
    .join("\n");
}
