import { createSignal } from "solid-js";
import Bold from "lucide-solid/icons/strikethrough";
import Italic from "lucide-solid/icons/italic";
import Underline from "lucide-solid/icons/underline";
import { Toggle as PlainToggle } from "../../src/ui/controls/toggle.tsx";
import { Toggle, ToggleGroup, ToggleGroupSeparator } from "../../src/ui/controls/toggle-group.tsx";

export default function TogglePage() {
  const [single, setSingle] = createSignal<string[]>(["a"]);
  const [reports, setReports] = createSignal<string[]>([]);
  return (
    <div class="flex flex-col gap-5 p-6">
      <div class="flex gap-2">
        <PlainToggle id="plain" aria-label="Bold">
          <Bold />
        </PlainToggle>
        <PlainToggle variant="outline" defaultPressed aria-label="Italic">
          <Italic />
        </PlainToggle>
      </div>
      <button id="before" type="button" class="w-fit rounded border px-2">
        Before
      </button>
      <ToggleGroup
        id="single"
        variant="outline"
        value={single()}
        onValueChange={(value) => {
          setSingle(value);
          setReports((list) => [...list, JSON.stringify(value)]);
        }}
      >
        <Toggle value="a" id="single-a">
          A
        </Toggle>
        <Toggle value="b" id="single-b">
          B
        </Toggle>
        <ToggleGroupSeparator />
        <Toggle value="c" id="single-c">
          C
        </Toggle>
      </ToggleGroup>
      <p id="reports">{reports().join(" ")}</p>
      <ToggleGroup id="noloop" loop={false} multiple defaultValue={["x"]}>
        <Toggle value="x" id="noloop-x" aria-label="Bold">
          <Bold />
        </Toggle>
        <Toggle value="y" id="noloop-y" aria-label="Italic">
          <Italic />
        </Toggle>
        <Toggle value="z" id="noloop-z" aria-label="Underline">
          <Underline />
        </Toggle>
      </ToggleGroup>
      <ToggleGroup id="disabled" disabled variant="outline">
        <Toggle value="p">P</Toggle>
        <Toggle value="q">Q</Toggle>
      </ToggleGroup>
    </div>
  );
}
