import { Popover, PopoverClose, PopoverPopup, PopoverTitle, PopoverTrigger } from "../../src/ui/popups/popover.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../src/ui/popups/tooltip.tsx";

/** Tooltips and popovers: hover delays, keyboard focus and Escape order, and a popover kept between openings. */
export default function OverlaysPage() {
  return (
    <div class="flex flex-col gap-8 p-10 text-sm">
      <div class="flex gap-4">
        <button id="before" type="button" class="rounded border px-3 py-1">
          Before
        </button>
        <Tooltip>
          <TooltipTrigger id="tip-trigger" class="rounded border px-3 py-1">
            Save
          </TooltipTrigger>
          <TooltipPopup id="tip-popup">Save the draft (Ctrl+S)</TooltipPopup>
        </Tooltip>
        <Tooltip>
          <TooltipTrigger id="glass-tip-trigger" class="rounded border px-3 py-1">
            Glass
          </TooltipTrigger>
          <TooltipPopup id="glass-tip-popup" variant="glass" side="bottom">
            A glass tooltip
          </TooltipPopup>
        </Tooltip>
      </div>
      <div class="flex gap-4">
        <Popover>
          <PopoverTrigger id="hover-trigger" openOnHover class="rounded border px-3 py-1">
            Hover me
          </PopoverTrigger>
          <PopoverPopup id="hover-popup" class="w-56">
            <PopoverTitle>Thread details</PopoverTitle>
            <p class="mt-2 text-muted-foreground">Opened by hovering.</p>
            <input id="hover-field" class="mt-2 rounded border px-2" />
          </PopoverPopup>
        </Popover>
        {/* Kept between openings, hidden in the page while closed; its panel overlaps the hover popover's. */}
        <Popover>
          <PopoverTrigger id="kept-trigger" class="rounded border px-3 py-1">
            Kept
          </PopoverTrigger>
          <PopoverPopup id="kept-popup" keepMounted class="w-64">
            <PopoverTitle>Saved filters</PopoverTitle>
            <p class="mt-2 text-muted-foreground">Marmalade and toast</p>
            <input id="kept-field" aria-label="Filter name" class="mt-2 w-full rounded border px-2" />
          </PopoverPopup>
        </Popover>
        <Popover>
          <PopoverTrigger id="press-trigger" class="rounded border px-3 py-1">
            Rename
          </PopoverTrigger>
          <PopoverPopup id="press-popup" class="w-64">
            <PopoverTitle>Rename</PopoverTitle>
            <input id="press-field" class="mt-3 w-full rounded border px-2 py-1" value="Thread" />
            <div class="mt-3 flex gap-2">
              <Tooltip>
                <TooltipTrigger id="inner-tip-trigger" class="rounded border px-2">
                  Help
                </TooltipTrigger>
                <TooltipPopup id="inner-tip-popup">Names are shown in the sidebar</TooltipPopup>
              </Tooltip>
              <PopoverClose id="press-close" class="rounded border px-2">
                Done
              </PopoverClose>
            </div>
          </PopoverPopup>
        </Popover>
        <button id="after" type="button" class="rounded border px-3 py-1">
          After
        </button>
      </div>
    </div>
  );
}
