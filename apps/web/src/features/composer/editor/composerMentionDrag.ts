// Files dragged from the workspace file tree carry their mention texts in a data type of their own, so the
// composer can tell them from operating-system files and selected text and append them as mentions.
import { serializeComposerFileLink } from "@kavri/shared/composerTokens";

export const COMPOSER_MENTION_DRAG_TYPE = "application/x-kavricode-composer-mention";

export interface ComposerMentionDragEvent {
  readonly dataTransfer: {
    readonly types: ReadonlyArray<string>;
    getData(format: string): string;
    dropEffect: string;
  } | null;
  readonly nativeEvent: { stopPropagation(): void };
  preventDefault(): void;
  stopPropagation(): void;
}

export interface ComposerMentionDropHost {
  readonly insertMentionAtEnd: (text: string) => boolean;
  readonly setDragActive: (active: boolean) => void;
  readonly onInsertRejected: () => void;
}

/** The mention text for a file-tree path ("src/lib/" gives "[lib](src/lib)"), or null for an empty path. */
export function composerMentionFromTreePath(path: string): string | null {
  const trimmed = path.replace(/\/+$/u, "");
  return trimmed.length === 0 ? null : serializeComposerFileLink(trimmed);
}

export function dataTransferHasComposerMention(types: ReadonlyArray<string> | null | undefined): boolean {
  return types !== null && types !== undefined && Array.from(types).includes(COMPOSER_MENTION_DRAG_TYPE);
}

export function makeComposerMentionDragHandlers(host: ComposerMentionDropHost): {
  onDragEnter: (event: ComposerMentionDragEvent) => void;
  onDragOver: (event: ComposerMentionDragEvent) => void;
  onDrop: (event: ComposerMentionDragEvent) => void;
} {
  // A claimed event never reaches the editor's own drag and drop handling.
  const claim = (event: ComposerMentionDragEvent): boolean => {
    if (!dataTransferHasComposerMention(event.dataTransfer?.types)) return false;
    event.preventDefault();
    event.stopPropagation();
    event.nativeEvent.stopPropagation();
    return true;
  };
  return {
    onDragEnter: (event) => {
      if (claim(event)) host.setDragActive(true);
    },
    onDragOver: (event) => {
      if (!claim(event)) return;
      // The file tree allows only "move"; any other effect makes the browser cancel the drop.
      event.dataTransfer!.dropEffect = "move";
      host.setDragActive(true);
    },
    onDrop: (event) => {
      if (!claim(event)) return;
      host.setDragActive(false);
      const payload = event.dataTransfer!.getData(COMPOSER_MENTION_DRAG_TYPE);
      if (payload.length === 0) return;
      // The editor is not focused here: it would report its pre-insertion state over the new mention.
      if (!host.insertMentionAtEnd(`${payload} `)) host.onInsertRejected();
    },
  };
}
