import { createSignal } from "solid-js";
import Plus from "lucide-solid/icons/plus";
import { Button, type ButtonVariant } from "../../src/ui/controls/button.tsx";
import { Group, GroupSeparator } from "../../src/ui/controls/group.tsx";
import { Separator } from "../../src/ui/controls/separator.tsx";

const variants: ButtonVariant[] = ["default", "destructive", "destructive-outline", "ghost", "link", "outline", "secondary"];

export default function ButtonPage() {
  const [submits, setSubmits] = createSignal(0);
  return (
    <div class="flex flex-col gap-4 p-6">
      <div class="flex flex-wrap items-center gap-2">
        {variants.map((variant) => (
          <Button variant={variant} data-variant={variant}>
            {variant}
          </Button>
        ))}
      </div>
      <div class="flex flex-wrap items-center gap-2">
        <Button size="xs">xs</Button>
        <Button size="sm">sm</Button>
        <Button size="lg">lg</Button>
        <Button size="xl">xl</Button>
        <Button size="icon-xs" variant="outline" id="icon-xs" aria-label="add">
          <Plus />
        </Button>
        <Button size="icon" variant="outline" aria-label="add">
          <Plus />
        </Button>
        <Button id="disabled" disabled>
          Disabled
        </Button>
      </div>
      <form
        id="form"
        data-submits={submits()}
        onSubmit={(event) => {
          event.preventDefault();
          setSubmits((count) => count + 1);
        }}
        class="flex gap-2"
      >
        <Button id="plain" variant="outline">
          No type
        </Button>
        <Button id="submit" type="submit">
          Submit
        </Button>
      </form>
      <Separator />
      <Group id="group">
        <Button variant="outline">One</Button>
        <Button variant="outline">Two</Button>
        <Button variant="outline">Three</Button>
      </Group>
      <Group id="single">
        <Button variant="outline">Alone</Button>
      </Group>
      <Group>
        <Button variant="outline">Left</Button>
        <GroupSeparator />
        <Button variant="outline">Right</Button>
      </Group>
      <Group orientation="vertical" class="w-40">
        <Button variant="outline">Top</Button>
        <Button variant="outline">Bottom</Button>
      </Group>
    </div>
  );
}
