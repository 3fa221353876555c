// The account's machines on the connections page: a section of rows per group (desktops, headless servers), each
// paired here, pairable, or without an environment yet, with rename and remove for the whole account, the rename
// dialog, and the short "Account machines" explanation.
import PencilIcon from "lucide-solid/icons/pencil";
import Trash2Icon from "lucide-solid/icons/trash";
import { createEffect, createSignal, For, on, Show } from "solid-js";
import { createClientSetting } from "../../../state/settingsAccessors.ts";
import { Button } from "../../../ui/controls/button.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../../ui/popups/dialog.tsx";
import { SettingsIconButton } from "../layout/SettingsIconButton.tsx";
import { describedSetting } from "../layout/settingsCatalog.ts";
import { SettingsRow } from "../layout/SettingsRow.tsx";
import { SettingsSection } from "../layout/SettingsSection.tsx";
import { removeAccountDirectoryEntries, renameAccountDirectoryEntry } from "../../account/index.ts";
import { accountMachineDetail, machineAvailability, renameTarget, type AccountMachine } from "./accountMachines.logic.ts";
import { toastError, toastSuccess } from "./connectionsShared.tsx";

/** The account directory's edits; they fail with account sync's message while no account session runs. */
export interface AccountDirectoryOperations {
  readonly removeAccountDirectoryEntries: (input: { readonly environmentDirectoryIds: ReadonlyArray<string>; readonly deviceIds: ReadonlyArray<string> }) => Promise<void>;
  readonly renameAccountDirectoryEntry: (input: { readonly kind: "environment" | "device"; readonly id: string; readonly name: string }) => Promise<void>;
}

export const accountDirectoryOperations: AccountDirectoryOperations = {
  removeAccountDirectoryEntries: ({ environmentDirectoryIds, deviceIds }) =>
    removeAccountDirectoryEntries({ directoryIds: environmentDirectoryIds, deviceIds }),
  renameAccountDirectoryEntry: ({ kind, id, name }) =>
    renameAccountDirectoryEntry(kind === "environment" ? { directoryId: id, label: name } : { deviceId: id, label: name }),
};

const directoryMessage = (error: unknown): string => (error instanceof Error && error.message ? error.message : "The account directory is unavailable.");

export function AccountMachineSection(props: {
  readonly title: string;
  readonly machines: ReadonlyArray<AccountMachine>;
  readonly knownEnvironmentIds: ReadonlySet<string>;
  readonly operations: AccountDirectoryOperations;
  readonly onPair: (machine: AccountMachine) => void;
  readonly onRename: (machine: AccountMachine) => void;
}) {
  const timestampFormat = createClientSetting((settings) => settings.timestampFormat);
  const remove = async (machine: AccountMachine) => {
    try {
      await props.operations.removeAccountDirectoryEntries(
        machine.environment ? { environmentDirectoryIds: [machine.environment.directoryId], deviceIds: [] } : { environmentDirectoryIds: [], deviceIds: [machine.key] },
      );
      toastSuccess(`Removed ${machine.label}`, "It will reappear if the device that published it still has it paired and syncs again.");
    } catch (error) {
      toastError("Could not remove it from the account", directoryMessage(error));
    }
  };
  return (
    <Show when={props.machines.length > 0}>
      <SettingsSection title={props.title}>
        <For each={props.machines}>
          {(machine) => (
            <div class="flex items-center gap-3 border-t border-border/60 px-4 py-3 first:border-t-0" data-testid="account-machine-row">
              <div class="flex min-w-0 flex-1 flex-col">
                <span class="truncate text-sm font-medium">{machine.label}</span>
                <span class="truncate text-xs text-muted-foreground">{accountMachineDetail(machine, timestampFormat()) || "Signed in to this account"}</span>
              </div>
              {(() => {
                const availability = machineAvailability(machine, props.knownEnvironmentIds);
                if (availability === "no-environment") return <span class="text-xs text-muted-foreground">No environment yet</span>;
                if (availability === "available") return <span class="text-xs text-success">Available</span>;
                return (
                  <Button size="xs" variant="outline" onClick={() => props.onPair(machine)}>
                    Pair on this device
                  </Button>
                );
              })()}
              <SettingsIconButton label={`Rename ${machine.label}`} tooltip="Rename machine" onClick={() => props.onRename(machine)}>
                <PencilIcon class="size-3.5" />
              </SettingsIconButton>
              <SettingsIconButton label={`Remove ${machine.label} from this account`} tooltip="Remove from account" onClick={() => void remove(machine)}>
                <Trash2Icon class="size-3.5" />
              </SettingsIconButton>
            </div>
          )}
        </For>
      </SettingsSection>
    </Show>
  );
}

export function AccountMachinesExplanation() {
  return (
    <SettingsSection title="Account machines">
      <SettingsRow {...describedSetting("account-machines")} />
    </SettingsSection>
  );
}

export function RenameAccountMachineDialog(props: { readonly machine: AccountMachine | null; readonly operations: AccountDirectoryOperations; readonly onClose: () => void }) {
  const [name, setName] = createSignal("");
  const [saving, setSaving] = createSignal(false);
  createEffect(
    on(
      () => props.machine,
      (machine) => {
        if (!machine) return;
        setName(machine.label);
        setSaving(false);
      },
    ),
  );
  const close = () => {
    setName("");
    setSaving(false);
    props.onClose();
  };
  const save = async () => {
    const machine = props.machine;
    const trimmed = name().trim();
    if (!machine || trimmed === "" || saving()) return;
    if (trimmed === machine.label) return close();
    setSaving(true);
    try {
      await props.operations.renameAccountDirectoryEntry({ ...renameTarget(machine), name: trimmed });
      close();
      toastSuccess(`Renamed machine to ${trimmed}`, "The new name will appear on every device signed into this account.");
    } catch (error) {
      setSaving(false);
      toastError("Could not rename the machine", directoryMessage(error));
    }
  };
  let field: HTMLInputElement | undefined;
  return (
    <Dialog open={props.machine !== null} onOpenChange={(open) => !open && close()}>
      <DialogPopup class="max-w-md" data-testid="rename-machine-dialog" initialFocus={() => field}>
        <DialogHeader>
          <DialogTitle>Rename machine</DialogTitle>
          <DialogDescription>This account-wide name syncs to your other devices without changing the machine's hostname or connection details.</DialogDescription>
        </DialogHeader>
        <DialogPanel class="flex flex-col gap-1.5 text-sm">
          <span class="text-xs font-medium">Machine name</span>
          <Input
            ref={field}
            size="sm"
            aria-label="Machine name"
            maxLength={120}
            value={name()}
            onInput={(event) => setName(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") {
                event.preventDefault();
                void save();
              }
            }}
          />
          <Show when={props.machine && props.machine.reportedLabel !== props.machine.label}>
            <span class="text-xs text-muted-foreground">Reported name: {props.machine!.reportedLabel}</span>
          </Show>
        </DialogPanel>
        <DialogFooter>
          <Button variant="outline" disabled={saving()} onClick={close}>
            Cancel
          </Button>
          <Button disabled={saving() || name().trim() === ""} onClick={() => void save()}>
            {saving() ? "Saving…" : "Save"}
          </Button>
        </DialogFooter>
      </DialogPopup>
    </Dialog>
  );
}
