// The instance's environment variables. The block keeps its own draft rows (taken from the instance when it is
// made) and publishes after each edit only when every row with content has a valid name, so a half-typed row
// never overwrites what is saved. A row whose stored value the server keeps concealed stays so until a new value
// is typed, whatever its "Sensitive" box says.
import type { ProviderInstanceEnvironmentVariable } from "@kavri/contracts";
import PlusIcon from "lucide-solid/icons/plus";
import Trash2Icon from "lucide-solid/icons/trash";
import { createSignal, Index, Show, untrack } from "solid-js";
import { Button } from "../../../ui/controls/button.tsx";
import { Checkbox } from "../../../ui/controls/checkbox.tsx";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "../../../ui/controls/content-blocks.tsx";
import { DraftInput } from "../../../ui/controls/draft-input.tsx";
import {
  holdsConcealedValue,
  makeEnvironmentDraftRow,
  newEnvironmentDraftRow,
  patchEnvironmentDraftRow,
  publishEnvironmentDraftRows,
  sensitivityPatch,
  type EnvironmentDraftRow,
} from "./providerInstanceCard.logic.ts";

export function EnvironmentVariablesBlock(props: {
  readonly variables: readonly ProviderInstanceEnvironmentVariable[] | undefined;
  readonly onPublish: (variables: ProviderInstanceEnvironmentVariable[]) => void;
  readonly disabled?: boolean | undefined;
}) {
  const [rows, setRows] = createSignal<EnvironmentDraftRow[]>(untrack(() => (props.variables ?? []).map(makeEnvironmentDraftRow)));
  const edit = (next: EnvironmentDraftRow[]) => {
    setRows(next);
    const published = publishEnvironmentDraftRows(next);
    if (published !== null) props.onPublish(published);
  };
  const label = (row: EnvironmentDraftRow, index: number) => row.name.trim() || String(index + 1);

  return (
    <div class="flex flex-col gap-2" data-slot="provider-environment">
      <div class="flex items-center justify-between">
        <span class="text-xs font-medium">Environment variables</span>
        <Button size="xs" variant="outline" disabled={props.disabled} onClick={() => setRows([...rows(), newEnvironmentDraftRow()])}>
          <PlusIcon />
          Add
        </Button>
      </div>
      <Show when={rows().length > 0} fallback={<p class="text-xs text-muted-foreground">Add variables to pass API keys, base URLs, or other per-instance CLI settings.</p>}>
        <Table>
          <TableHeader>
            <TableRow>
              <TableHead class="text-muted-foreground">Variable</TableHead>
              <TableHead class="text-muted-foreground">Value</TableHead>
              <TableHead class="text-center text-muted-foreground">Sensitive</TableHead>
              <TableHead />
            </TableRow>
          </TableHeader>
          <TableBody>
            <Index each={rows()}>
              {(row, index) => (
                <TableRow class="align-top">
                  <TableCell class="align-top">
                    <DraftInput
                      size="sm"
                      spellcheck={false}
                      placeholder="VARIABLE_NAME"
                      aria-label={`Environment variable name ${index + 1}`}
                      value={row().name}
                      disabled={props.disabled}
                      onCommit={(name) => edit(patchEnvironmentDraftRow(rows(), row().id, { name: name.trim() }))}
                    />
                  </TableCell>
                  <TableCell class="align-top whitespace-normal">
                    <DraftInput
                      size="sm"
                      spellcheck={false}
                      type={row().sensitive || holdsConcealedValue(row()) ? "password" : "text"}
                      autocomplete="off"
                      placeholder={holdsConcealedValue(row()) ? "Stored secret - enter a new value to replace" : "Value"}
                      aria-label={`Environment variable value ${index + 1}`}
                      value={row().value}
                      disabled={props.disabled}
                      onCommit={(value) => edit(patchEnvironmentDraftRow(rows(), row().id, { value }))}
                    />
                    <Show when={holdsConcealedValue(row()) && !row().sensitive}>
                      <p class="mt-1 text-[11px] text-muted-foreground">The stored value stays concealed until you enter a new one.</p>
                    </Show>
                  </TableCell>
                  <TableCell class="align-top pt-3 text-center">
                    <Checkbox
                      checked={row().sensitive}
                      disabled={props.disabled ?? false}
                      aria-label={`Mark environment variable ${label(row(), index)} as sensitive`}
                      onCheckedChange={(checked) => edit(rows().map((entry) => (entry.id === row().id ? sensitivityPatch(entry, checked) : entry)))}
                    />
                  </TableCell>
                  <TableCell class="align-top">
                    <Button
                      size="icon-xs"
                      variant="ghost"
                      disabled={props.disabled}
                      aria-label={`Remove environment variable ${label(row(), index)}`}
                      onClick={() => edit(rows().filter((entry) => entry.id !== row().id))}
                    >
                      <Trash2Icon />
                    </Button>
                  </TableCell>
                </TableRow>
              )}
            </Index>
          </TableBody>
        </Table>
        <p class="text-xs text-muted-foreground">Sensitive values are stored separately and are not returned to the app after saving.</p>
      </Show>
    </div>
  );
}
