// Settings, Connections: the backend inside this desktop and who may reach it, the machines of the account,
// importing agent sessions, and the remote environments this interface has saved. The account machine rows and the
// remote environments section share one add-environment dialog.
import { createMemo, createSignal } from "solid-js";
import { createEnvironments, createPrimaryEnvironment, createPrimaryEnvironmentId } from "../../../state/environmentAccessors.ts";
import { createAccountEnvironmentDirectory } from "../../account/index.ts";
import type { SettingsPageProps } from "../SettingsFrame.tsx";
import { SettingsSearchTargetProvider } from "../layout/searchTarget.tsx";
import { AccountMachineSection, AccountMachinesExplanation, accountDirectoryOperations, RenameAccountMachineDialog } from "./AccountMachineSection.tsx";
import { groupAccountMachines, machineDirectoryOf, type AccountMachine } from "./accountMachines.logic.ts";
import { createAddEnvironmentForm } from "./addEnvironmentForm.ts";
import { LocalBackendSections } from "./LocalBackendSections.tsx";
import { ProviderSessionImport } from "./ProviderSessionImport.tsx";
import { RemoteEnvironmentsSection } from "./RemoteEnvironmentsSection.tsx";

export default function ConnectionsSettingsPage(props: SettingsPageProps) {
  return (
    <SettingsSearchTargetProvider target={props.searchTarget}>
      <ConnectionsSettingsPanel />
    </SettingsSearchTargetProvider>
  );
}

export function ConnectionsSettingsPanel() {
  const primaryId = createPrimaryEnvironmentId();
  const primary = createPrimaryEnvironment();
  const environments = createEnvironments();
  const presentations = () => environments().environments;
  const environmentIds = createMemo(() => new Set(presentations().map((presentation) => presentation.environmentId)));
  const directory = createAccountEnvironmentDirectory();
  const machines = createMemo(() => groupAccountMachines(machineDirectoryOf(directory())));
  const form = createAddEnvironmentForm();
  const primaryLabel = () => primary()?.label ?? null;
  const [renaming, setRenaming] = createSignal<AccountMachine | null>(null);
  const pair = (machine: AccountMachine) => form.openForRemoteHost(machine.environment?.privateUrl ?? "");
  const hasMachines = () => machines().desktops.length + machines().headless.length > 0;
  return (
    <div class="flex flex-col gap-8" data-testid="connections-settings">
      <LocalBackendSections primaryEnvironmentId={primaryId()} primaryLabel={primaryLabel()} />
      <RenameAccountMachineDialog machine={renaming()} operations={accountDirectoryOperations} onClose={() => setRenaming(null)} />
      {hasMachines() ? <AccountMachinesExplanation /> : null}
      <ProviderSessionImport presentations={presentations()} primaryEnvironmentId={primaryId()} />
      <AccountMachineSection
        title="Desktop environments"
        machines={machines().desktops}
        knownEnvironmentIds={environmentIds()}
        operations={accountDirectoryOperations}
        onPair={pair}
        onRename={setRenaming}
      />
      <AccountMachineSection
        title="Headless servers"
        machines={machines().headless}
        knownEnvironmentIds={environmentIds()}
        operations={accountDirectoryOperations}
        onPair={pair}
        onRename={setRenaming}
      />
      <RemoteEnvironmentsSection presentations={presentations()} form={form} />
    </div>
  );
}
