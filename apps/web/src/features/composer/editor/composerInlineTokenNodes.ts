// The three inline token kinds of the prompt editor: inline decorator nodes whose text form is the token's text
// in the prompt, rendered as chips by the decorators carried in the editor theme.
import { serializeComposerFileLink } from "@kavri/shared/composerTokens";
import {
  $applyNodeReplacement,
  DecoratorNode,
  type EditorConfig,
  type EditorThemeClasses,
  type Klass,
  type LexicalEditor,
  type LexicalNode,
  type NodeKey,
  type SerializedLexicalNode,
  type Spread,
} from "lexical";
import type { TerminalContextDraft } from "../drafts/composerDraftState.ts";
import { INLINE_TERMINAL_CONTEXT_PLACEHOLDER } from "./composerPromptSegments.logic.ts";

export const DECORATORS_THEME_KEY = "composerTokenDecorators";

export interface ComposerTokenDecorators<T = unknown> {
  readonly mention: (path: string) => T;
  readonly skill: (label: string, description: string | null) => T;
  readonly terminalContext: (context: TerminalContextDraft) => T;
}

export function composerEditorTheme(decorators: ComposerTokenDecorators): EditorThemeClasses {
  return { [DECORATORS_THEME_KEY]: decorators };
}

const TOKEN_ELEMENT_CLASS = "composer-inline-chip relative inline-flex align-[-0.125em] leading-none";

function decoratorsOf(config: EditorConfig): ComposerTokenDecorators | undefined {
  return (config.theme as Record<string, unknown>)[DECORATORS_THEME_KEY] as ComposerTokenDecorators | undefined;
}

function createTokenElement(): HTMLElement {
  const element = document.createElement("span");
  element.className = TOKEN_ELEMENT_CLASS;
  return element;
}

export type SerializedComposerMentionNode = Spread<{ path: string }, SerializedLexicalNode>;
export type SerializedComposerSkillNode = Spread<{ skillName: string; skillLabel?: string; skillDescription?: string }, SerializedLexicalNode>;
export type SerializedComposerTerminalContextNode = Spread<{ context: TerminalContextDraft }, SerializedLexicalNode>;

export class ComposerMentionNode extends DecoratorNode<unknown> {
  __path: string;

  static override getType(): string {
    return "composer-mention";
  }

  static override clone(node: ComposerMentionNode): ComposerMentionNode {
    return new ComposerMentionNode(node.__path, node.__key);
  }

  static override importJSON(json: SerializedComposerMentionNode): ComposerMentionNode {
    return $createComposerMentionNode(json.path);
  }

  constructor(path: string, key?: NodeKey) {
    super(key);
    this.__path = path;
  }

  getPath(): string {
    return this.getLatest().__path;
  }

  override exportJSON(): SerializedComposerMentionNode {
    return { ...super.exportJSON(), type: "composer-mention", version: 1, path: this.getPath() };
  }

  override createDOM(): HTMLElement {
    return createTokenElement();
  }

  override updateDOM(): boolean {
    return false;
  }

  override getTextContent(): string {
    return serializeComposerFileLink(this.getPath());
  }

  override isInline(): boolean {
    return true;
  }

  override decorate(_editor: LexicalEditor, config: EditorConfig): unknown {
    return decoratorsOf(config)?.mention(this.getPath()) ?? null;
  }
}

export class ComposerSkillNode extends DecoratorNode<unknown> {
  __skillName: string;
  __skillLabel: string;
  __skillDescription: string | null;

  static override getType(): string {
    return "composer-skill";
  }

  static override clone(node: ComposerSkillNode): ComposerSkillNode {
    return new ComposerSkillNode(node.__skillName, node.__skillLabel, node.__skillDescription, node.__key);
  }

  static override importJSON(json: SerializedComposerSkillNode): ComposerSkillNode {
    return $createComposerSkillNode(json.skillName, json.skillLabel ?? json.skillName, json.skillDescription ?? null);
  }

  constructor(skillName: string, skillLabel: string, skillDescription: string | null, key?: NodeKey) {
    super(key);
    this.__skillName = skillName.startsWith("$") ? skillName.slice(1) : skillName;
    this.__skillLabel = skillLabel;
    this.__skillDescription = skillDescription;
  }

  getSkillName(): string {
    return this.getLatest().__skillName;
  }

  override exportJSON(): SerializedComposerSkillNode {
    const self = this.getLatest();
    return {
      ...super.exportJSON(),
      type: "composer-skill",
      version: 1,
      skillName: self.__skillName,
      skillLabel: self.__skillLabel,
      ...(self.__skillDescription ? { skillDescription: self.__skillDescription } : {}),
    };
  }

  override createDOM(): HTMLElement {
    return createTokenElement();
  }

  override updateDOM(): boolean {
    return false;
  }

  override getTextContent(): string {
    return `$${this.getSkillName()}`;
  }

  override isInline(): boolean {
    return true;
  }

  override decorate(_editor: LexicalEditor, config: EditorConfig): unknown {
    const self = this.getLatest();
    return decoratorsOf(config)?.skill(self.__skillLabel, self.__skillDescription) ?? null;
  }
}

export class ComposerTerminalContextNode extends DecoratorNode<unknown> {
  __context: TerminalContextDraft;

  static override getType(): string {
    return "composer-terminal-context";
  }

  static override clone(node: ComposerTerminalContextNode): ComposerTerminalContextNode {
    return new ComposerTerminalContextNode(node.__context, node.__key);
  }

  static override importJSON(json: SerializedComposerTerminalContextNode): ComposerTerminalContextNode {
    return $createComposerTerminalContextNode(json.context);
  }

  constructor(context: TerminalContextDraft, key?: NodeKey) {
    super(key);
    this.__context = context;
  }

  getContext(): TerminalContextDraft {
    return this.getLatest().__context;
  }

  override exportJSON(): SerializedComposerTerminalContextNode {
    return { ...super.exportJSON(), type: "composer-terminal-context", version: 1, context: this.getContext() };
  }

  override createDOM(): HTMLElement {
    return createTokenElement();
  }

  override updateDOM(): boolean {
    return false;
  }

  override getTextContent(): string {
    return INLINE_TERMINAL_CONTEXT_PLACEHOLDER;
  }

  override isInline(): boolean {
    return true;
  }

  override decorate(_editor: LexicalEditor, config: EditorConfig): unknown {
    return decoratorsOf(config)?.terminalContext(this.getContext()) ?? null;
  }
}

export type ComposerInlineTokenNode = ComposerMentionNode | ComposerSkillNode | ComposerTerminalContextNode;

export const COMPOSER_EDITOR_NODES: ReadonlyArray<Klass<LexicalNode>> = [ComposerMentionNode, ComposerSkillNode, ComposerTerminalContextNode];

export function $createComposerMentionNode(path: string): ComposerMentionNode {
  return $applyNodeReplacement(new ComposerMentionNode(path));
}

export function $createComposerSkillNode(name: string, label: string, description: string | null): ComposerSkillNode {
  return $applyNodeReplacement(new ComposerSkillNode(name, label, description));
}

export function $createComposerTerminalContextNode(context: TerminalContextDraft): ComposerTerminalContextNode {
  return $applyNodeReplacement(new ComposerTerminalContextNode(context));
}

export function $isComposerInlineTokenNode(node: LexicalNode | null | undefined): node is ComposerInlineTokenNode {
  return node instanceof ComposerMentionNode || node instanceof ComposerSkillNode || node instanceof ComposerTerminalContextNode;
}

export function $isComposerMentionNode(node: LexicalNode | null | undefined): node is ComposerMentionNode {
  return node instanceof ComposerMentionNode;
}

export function $isComposerTerminalContextNode(node: LexicalNode | null | undefined): node is ComposerTerminalContextNode {
  return node instanceof ComposerTerminalContextNode;
}
