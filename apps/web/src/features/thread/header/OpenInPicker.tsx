// Opens the thread's folder in an editor on this machine: the main button uses the preferred editor, the menu lists
// every available one (choosing one makes it the preferred), and the open-favourite shortcut works from anywhere.
import ChevronDownIcon from "lucide-solid/icons/chevron-down";
import FolderClosedIcon from "lucide-solid/icons/folder-closed";
import type { EditorId, ResolvedKeybindingsConfig } from "@kavri/contracts";
import { resolveShortcutCommand, shortcutLabelForCommand } from "@kavri/shared/keybindings";
import { createMemo, For, onCleanup, Show } from "solid-js";
import { Button } from "../../../ui/controls/button.tsx";
import { EditorBrandIcon } from "../../../ui/controls/editor-icons.tsx";
import { Group, GroupSeparator } from "../../../ui/controls/group.tsx";
import { Menu, MenuItem, MenuPopup, MenuShortcut, MenuTrigger } from "../../../ui/popups/menu.tsx";
import { resolveOpenInOptions, type OpenInOption } from "./openInEditor.logic.ts";
import { createPreferredEditor } from "./headerState.ts";

export interface OpenInPickerProps {
  readonly keybindings: ResolvedKeybindingsConfig;
  readonly availableEditors: ReadonlyArray<EditorId>;
  readonly openInCwd: string | null;
  readonly wide: boolean;
  readonly compact?: boolean;
  readonly enableShortcut?: boolean;
  /** Sends the open command; its failure is only logged by the command layer. */
  readonly open: (input: { readonly cwd: string; readonly editor: EditorId }) => void;
}

function OptionIcon(props: { readonly option: OpenInOption | null }) {
  return (
    <Show when={props.option?.kind === "generic"} fallback={<EditorBrandIcon editor={props.option?.value ?? "vscode"} />}>
      <FolderClosedIcon class="size-4 text-muted-foreground" />
    </Show>
  );
}

export function OpenInPicker(props: OpenInPickerProps) {
  const platform = typeof navigator === "undefined" ? "" : navigator.platform;
  const options = createMemo(() => resolveOpenInOptions(platform, props.availableEditors));
  const preferred = createPreferredEditor(() => props.availableEditors);
  const preferredOption = () => options().find((option) => option.value === preferred.effective()) ?? null;
  const shortcut = createMemo(() => shortcutLabelForCommand(props.keybindings, "editor.openFavorite"));

  const openWith = (editor: EditorId | null) => {
    const cwd = props.openInCwd;
    const chosen = editor ?? preferred.effective();
    if (!cwd || !chosen) return;
    props.open({ cwd, editor: chosen });
    // Choosing an editor makes it the preferred one, whatever the launch does.
    preferred.set(chosen);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (props.enableShortcut === false || props.compact) return;
    const command = resolveShortcutCommand(event, props.keybindings, { context: {} });
    if (command !== "editor.openFavorite") return;
    const cwd = props.openInCwd;
    const editor = preferred.effective();
    if (!cwd || !editor) return;
    event.preventDefault();
    props.open({ cwd, editor });
  };
  window.addEventListener("keydown", onKeyDown);
  onCleanup(() => window.removeEventListener("keydown", onKeyDown));

  return (
    <Group aria-label="Open in editor" data-testid="open-in-picker">
      <Button
        variant="outline"
        size="sm"
        disabled={!preferred.effective() || !props.openInCwd}
        aria-label={props.compact ? "Open file in preferred editor" : undefined}
        // a narrow header shows the icon alone: the label stays the button's name and its tooltip
        title={props.wide || props.compact ? undefined : "Open"}
        onClick={() => openWith(null)}
        data-testid="open-in-preferred"
      >
        <OptionIcon option={preferredOption()} />
        <Show when={!props.compact}>
          <span classList={{ "sr-only": !props.wide }}>Open</span>
        </Show>
      </Button>
      <GroupSeparator classList={{ hidden: !props.wide && !props.compact }} />
      <Menu>
        <MenuTrigger
          aria-label="Choose editor"
          class="inline-flex h-8 items-center sm:h-7 rounded-e-md border border-input px-1.5 hover:bg-accent"
          data-testid="open-in-choose"
        >
          <ChevronDownIcon class="size-4" />
        </MenuTrigger>
        <MenuPopup align="end" class="min-w-48">
          <For each={options()} fallback={<MenuItem disabled>No installed editors found</MenuItem>}>
            {(option) => (
              <MenuItem onClick={() => openWith(option.value)} data-editor={option.value}>
                <OptionIcon option={option} />
                {option.label}
                <Show when={option.value === preferred.effective() && shortcut()}>{(label) => <MenuShortcut>{label()}</MenuShortcut>}</Show>
              </MenuItem>
            )}
          </For>
        </MenuPopup>
      </Menu>
    </Group>
  );
}
