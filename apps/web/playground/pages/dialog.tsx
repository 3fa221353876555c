import {
  AlertDialog,
  AlertDialogClose,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogPopup,
  AlertDialogTitle,
  AlertDialogTrigger,
  Dialog,
  DialogClose,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogPanel,
  DialogPopup,
  DialogTitle,
  DialogTrigger,
  Sheet,
  SheetHeader,
  SheetPopup,
  SheetTitle,
  SheetTrigger,
} from "../../src/ui/popups/dialog.tsx";
import {
  Command,
  CommandCollection,
  CommandDialog,
  CommandDialogPopup,
  CommandInput,
  CommandItem,
  CommandList,
  CommandPanel,
} from "../../src/ui/popups/command.tsx";
import { Button } from "../../src/ui/controls/button.tsx";
import { Menu, MenuItem, MenuPopup, MenuTrigger } from "../../src/ui/popups/menu.tsx";

const button = "rounded border px-3 py-1";

/** Dialogs, a confirmation over a dialog, an alert dialog, sheets and a command dialog. */
export default function DialogPage() {
  let landing: HTMLButtonElement | undefined;
  return (
    <div class="flex flex-wrap gap-3 p-10 text-sm">
      <Dialog>
        <DialogTrigger id="edit-trigger" class={button}>
          Edit
        </DialogTrigger>
        <DialogPopup id="edit-popup">
          <DialogHeader>
            <DialogTitle>Edit project</DialogTitle>
            <DialogDescription>Name and options.</DialogDescription>
          </DialogHeader>
          <DialogPanel>
            <input id="edit-name" class="w-full rounded border px-2 py-1" value="KavriCode" />
            <Menu>
              <MenuTrigger id="edit-menu-trigger" class={`${button} mt-3`}>
                Options
              </MenuTrigger>
              <MenuPopup id="edit-menu-popup">
                <MenuItem>Duplicate</MenuItem>
              </MenuPopup>
            </Menu>
          </DialogPanel>
          <DialogFooter>
            <AlertDialog>
              <AlertDialogTrigger id="confirm-trigger" class={button}>
                Delete
              </AlertDialogTrigger>
              <AlertDialogPopup id="confirm-popup">
                <AlertDialogHeader>
                  <AlertDialogTitle>Delete the project?</AlertDialogTitle>
                  <AlertDialogDescription>This can't be undone.</AlertDialogDescription>
                </AlertDialogHeader>
                <AlertDialogFooter>
                  <AlertDialogClose id="confirm-cancel" class={button}>
                    Cancel
                  </AlertDialogClose>
                </AlertDialogFooter>
              </AlertDialogPopup>
            </AlertDialog>
            <DialogClose id="edit-save" class={button}>
              Save
            </DialogClose>
          </DialogFooter>
        </DialogPopup>
      </Dialog>

      <AlertDialog>
        <AlertDialogTrigger id="alert-trigger" class={button}>
          Alert
        </AlertDialogTrigger>
        <AlertDialogPopup id="alert-popup">
          <AlertDialogHeader>
            <AlertDialogTitle>Discard changes?</AlertDialogTitle>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogClose class={button}>Keep</AlertDialogClose>
          </AlertDialogFooter>
        </AlertDialogPopup>
      </AlertDialog>

      <AlertDialog>
        <AlertDialogTrigger id="alert-long-trigger" class={button}>
          Long choices
        </AlertDialogTrigger>
        <AlertDialogPopup id="alert-long-popup">
          <AlertDialogHeader>
            <AlertDialogTitle>Push to the default branch?</AlertDialogTitle>
          </AlertDialogHeader>
          <AlertDialogFooter id="alert-long-footer">
            <Button variant="outline">Abort</Button>
            <Button variant="outline">Commit &amp; push to feature/login-form</Button>
            <Button>Checkout feature branch &amp; continue</Button>
          </AlertDialogFooter>
        </AlertDialogPopup>
      </AlertDialog>

      <Sheet>
        <SheetTrigger id="sheet-trigger" class={button}>
          Sheet
        </SheetTrigger>
        <SheetPopup id="sheet-popup">
          <SheetHeader>
            <SheetTitle>Settings</SheetTitle>
          </SheetHeader>
          <div class="p-6">
            <Sheet>
              <SheetTrigger id="inner-sheet-trigger" class={button}>
                More
              </SheetTrigger>
              <SheetPopup id="inner-sheet-popup" side="left">
                <SheetHeader>
                  <SheetTitle>More settings</SheetTitle>
                </SheetHeader>
              </SheetPopup>
            </Sheet>
          </div>
        </SheetPopup>
      </Sheet>

      <Sheet>
        <SheetTrigger id="kept-sheet-trigger" class={button}>
          Kept sheet
        </SheetTrigger>
        <SheetPopup id="kept-sheet-popup" side="bottom" keepMounted>
          <SheetHeader>
            <SheetTitle>Kept in the page</SheetTitle>
          </SheetHeader>
          <input id="kept-sheet-field" class="m-6 rounded border px-2 py-1" value="draft" />
        </SheetPopup>
      </Sheet>

      <Dialog>
        <DialogTrigger id="final-trigger" class={button}>
          Final focus
        </DialogTrigger>
        <DialogPopup id="final-popup" finalFocus={() => landing}>
          <DialogHeader>
            <DialogTitle>Focus lands elsewhere</DialogTitle>
          </DialogHeader>
        </DialogPopup>
      </Dialog>
      <button id="landing" ref={landing} type="button" class={button}>
        Landing
      </button>

      <CommandDialog>
        <DialogTrigger id="palette-trigger" class={button}>
          Commands
        </DialogTrigger>
        <CommandDialogPopup id="palette-popup">
          <Command items={["New thread", "Open settings", "Toggle sidebar"]}>
            <CommandInput id="palette-input" placeholder="Type a command" />
            <CommandPanel>
              <CommandList>
                <CommandCollection>
                  {(item, index) => (
                    <CommandItem value={item} index={index()}>
                      {String(item)}
                    </CommandItem>
                  )}
                </CommandCollection>
              </CommandList>
            </CommandPanel>
          </Command>
        </CommandDialogPopup>
      </CommandDialog>
    </div>
  );
}
