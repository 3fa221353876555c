import Inbox from "lucide-solid/icons/inbox";
import Info from "lucide-solid/icons/info";
import { For } from "solid-js";
import {
  Alert,
  AlertDescription,
  AlertTitle,
  Empty,
  EmptyDescription,
  EmptyHeader,
  EmptyMedia,
  EmptyTitle,
  Kbd,
  KbdGroup,
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableHeader,
  TableRow,
} from "../../src/ui/controls/content-blocks.tsx";

export default function ContentBlocksPage() {
  const columns = Array.from({ length: 14 }, (_, i) => `Column ${i + 1}`);
  return (
    <div class="flex flex-col gap-4 p-6">
      <Alert id="alert" variant="warning" controlAlignment="first-line" class="w-96">
        <Info />
        <AlertTitle>Update available</AlertTitle>
        <AlertDescription>A newer version is ready. Restart to finish installing it on this machine.</AlertDescription>
        <button type="button" data-slot="alert-action" class="rounded border px-2 text-xs">
          Restart
        </button>
      </Alert>
      <div id="table-box" class="w-96">
        <Table>
          <TableHeader>
            <TableRow>
              <For each={columns}>{(column) => <TableHead>{column}</TableHead>}</For>
            </TableRow>
          </TableHeader>
          <TableBody>
            <TableRow id="expanded-row">
              <TableCell>
                <button type="button" aria-expanded="true">
                  Open
                </button>
              </TableCell>
              <For each={columns.slice(1)}>{(column) => <TableCell>{column} value</TableCell>}</For>
            </TableRow>
            <TableRow id="plain-row" data-state="selected">
              <For each={columns}>{(column) => <TableCell>{column} value</TableCell>}</For>
            </TableRow>
          </TableBody>
        </Table>
      </div>
      <KbdGroup>
        <Kbd>Ctrl</Kbd>
        <Kbd>K</Kbd>
      </KbdGroup>
      <Empty class="w-96 border">
        <EmptyHeader>
          <EmptyMedia variant="icon">
            <Inbox />
          </EmptyMedia>
          <EmptyTitle>No threads yet</EmptyTitle>
          <EmptyDescription>
            Start one from the composer. <a href="#docs">Learn more</a>
          </EmptyDescription>
        </EmptyHeader>
      </Empty>
    </div>
  );
}
