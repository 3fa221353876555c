import { createSignal } from "solid-js";
import { Checkbox } from "../../src/ui/controls/checkbox.tsx";
import { Label } from "../../src/ui/controls/label.tsx";
import { Radio, RadioGroup } from "../../src/ui/controls/radio-group.tsx";
import { Switch } from "../../src/ui/controls/switch.tsx";

/** Checkbox, switch and radio group. */
export default function ChoicesPage() {
  const [wrapped, setWrapped] = createSignal(false);
  const [wrappedCount, setWrappedCount] = createSignal(0);
  const [named, setNamed] = createSignal(true);
  const [radio, setRadio] = createSignal<string>();
  const [rtlRadio, setRtlRadio] = createSignal<string>("a");
  const [checks, setChecks] = createSignal(0);
  return (
    <div class="flex flex-col gap-5 p-6">
      <div class="flex items-center gap-4">
        <Label>
          <Checkbox id="plain-check" defaultChecked /> Checked
        </Label>
        <Label>
          <Checkbox id="mixed-check" indeterminate onCheckedChange={() => setChecks((n) => n + 1)} /> Mixed
        </Label>
        <Label>
          <Checkbox id="controlled-check" checked={false} onCheckedChange={() => setChecks((n) => n + 1)} /> Controlled off
        </Label>
        <Label>
          <Checkbox id="readonly-check" readOnly onCheckedChange={() => setChecks((n) => n + 1)} /> Read-only
        </Label>
        <Checkbox disabled />
        <span id="check-reports">{checks()}</span>
      </div>
      <div class="flex items-center gap-4">
        <Label id="wrap-label">
          <Switch
            id="wrapped"
            checked={wrapped()}
            onCheckedChange={(value) => {
              setWrapped(value);
              setWrappedCount((n) => n + 1);
            }}
          />
          <span id="wrap-text">Inside a label</span>
        </Label>
        <span id="wrapped-count">{wrappedCount()}</span>
        <Switch id="named" checked={named()} onCheckedChange={setNamed} />
        <Label for="named">Named by a label</Label>
        <Switch checked disabled onCheckedChange={() => {}} />
      </div>
      <button id="before-radios" type="button" class="w-fit rounded border px-2">
        Before
      </button>
      <RadioGroup id="radios" value={radio()} onValueChange={setRadio} name="fruit">
        <Label>
          <Radio value="apple" disabled /> Apple
        </Label>
        <Label>
          <Radio value="banana" id="radio-banana" /> Banana
        </Label>
        <Label>
          <Radio value="cherry" id="radio-cherry" /> Cherry
        </Label>
      </RadioGroup>
      <p id="radio-value">{radio() ?? "none"}</p>
      <div dir="rtl" class="w-fit">
        <RadioGroup id="rtl-radios" value={rtlRadio()} onValueChange={setRtlRadio} class="flex-row">
          <Label>
            <Radio value="a" id="rtl-a" /> א
          </Label>
          <Label>
            <Radio value="b" id="rtl-b" /> ב
          </Label>
        </RadioGroup>
      </div>
    </div>
  );
}
