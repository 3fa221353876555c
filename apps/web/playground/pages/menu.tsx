import { createSignal } from "solid-js";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuTrigger,
  MenuCheckboxItem,
  MenuGroup,
  MenuGroupLabel,
  MenuItem,
  MenuRadioGroup,
  MenuRadioItem,
  MenuSeparator,
  MenuShortcut,
  MenuSub,
  MenuSubPopup,
  MenuSubTrigger,
} from "../../src/ui/popups/menu.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../src/ui/popups/tooltip.tsx";

/** A dropdown menu with checkbox and radio items, a disabled item and a submenu. */
export default function MenuPage() {
  const [log, setLog] = createSignal<string[]>([]);
  const note = (line: string) => {
    setLog((lines) => [...lines, line]);
  };
  return (
    <div class="flex flex-col gap-6 p-10 text-sm">
      <div class="flex gap-3">
        <DropdownMenu>
          <DropdownMenuTrigger id="trigger" class="rounded border px-3 py-1">
            Thread
          </DropdownMenuTrigger>
          <DropdownMenuContent id="popup" class="w-56">
            <MenuGroup>
              <MenuGroupLabel>Thread</MenuGroupLabel>
              <MenuItem id="rename" onClick={() => note("rename")}>
                Rename
                <MenuShortcut>F2</MenuShortcut>
              </MenuItem>
              <MenuItem id="archive" disabled onClick={() => note("archive")}>
                Archive
              </MenuItem>
              <MenuItem id="branch" onClick={() => note("branch")}>
                Branch off
              </MenuItem>
            </MenuGroup>
            <MenuSeparator />
            <MenuCheckboxItem id="pin" onCheckedChange={(checked) => note(`pin ${checked}`)}>
              Pinned
            </MenuCheckboxItem>
            <MenuCheckboxItem id="notify" variant="switch" defaultChecked>
              Notifications
            </MenuCheckboxItem>
            <MenuSub>
              <MenuSubTrigger id="move">Move to</MenuSubTrigger>
              <MenuSubPopup id="sub-popup">
                <MenuRadioGroup defaultValue="inbox" onValueChange={(value) => note(`folder ${String(value)}`)}>
                  <MenuRadioItem id="inbox" value="inbox">
                    Inbox
                  </MenuRadioItem>
                  <MenuRadioItem id="later" value="later">
                    Later
                  </MenuRadioItem>
                </MenuRadioGroup>
              </MenuSubPopup>
            </MenuSub>
            <MenuSeparator />
            <MenuItem id="delete" variant="destructive" onClick={() => note("delete")}>
              Delete
            </MenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
        <Tooltip>
          <TooltipTrigger id="tip-trigger" class="rounded border px-3 py-1">
            Tip
          </TooltipTrigger>
          <TooltipPopup id="tip-popup">A tooltip</TooltipPopup>
        </Tooltip>
      </div>
      <pre id="log" class="mt-80 text-xs">
        {log().join("\n")}
      </pre>
    </div>
  );
}
