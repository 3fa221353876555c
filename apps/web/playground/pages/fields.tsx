import { createSignal } from "solid-js";
import Search from "lucide-solid/icons/search";
import X from "lucide-solid/icons/x";
import { Button } from "../../src/ui/controls/button.tsx";
import { DraftInput } from "../../src/ui/controls/draft-input.tsx";
import { Input } from "../../src/ui/controls/input.tsx";
import { InputGroup, InputGroupAddon, InputGroupInput } from "../../src/ui/controls/input-group.tsx";
import { Label } from "../../src/ui/controls/label.tsx";
import { Textarea } from "../../src/ui/controls/textarea.tsx";

export default function FieldsPage() {
  const [branch, setBranch] = createSignal("main");
  const [query, setQuery] = createSignal("kavri");
  return (
    <div class="flex max-w-md flex-col gap-4 p-6">
      <Label for="name">Name</Label>
      <Input id="name" placeholder="Your name" />
      <Input id="invalid" aria-invalid="true" value="not an email" />
      <Input size="sm" placeholder="Small" />
      <Input size="lg" placeholder="Large" />
      <Input disabled placeholder="Disabled" />
      <DraftInput id="draft" value={branch()} onCommit={setBranch} />
      <p id="committed">{branch()}</p>
      <InputGroup id="search-group">
        <InputGroupAddon id="magnifier">
          <Search />
        </InputGroupAddon>
        <InputGroupInput id="search" type="search" value={query()} onInput={(event) => setQuery(event.currentTarget.value)} />
        <InputGroupAddon align="inline-end">
          <Button id="clear" size="icon-xs" variant="ghost" aria-label="Clear" onClick={() => setQuery("")}>
            <X />
          </Button>
        </InputGroupAddon>
      </InputGroup>
      <Textarea placeholder="A longer text" />
    </div>
  );
}
