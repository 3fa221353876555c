// Adds a provider instance to one device's settings in three steps: the driver, its name and id, the driver's
// settings. Errors stay hidden until the first try to go past naming or to save, then follow every edit. All steps
// stay mounted, so what was typed survives moving between them (and each driver keeps its own settings draft).
import type { ProviderInstanceConfig, UnifiedSettings } from "@kavri/contracts";
import CheckIcon from "lucide-solid/icons/check";
import { createMemo, createSignal, For, Index, Show } from "solid-js";
import { cn } from "../../../lib/cn.ts";
import { PROVIDER_BRAND_ICON_BY_DRIVER } from "../../../ui/controls/brand-icons.tsx";
import { Button } from "../../../ui/controls/button.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../../ui/popups/dialog.tsx";
import { stackedThreadToast } from "../../../ui/toast/toast.logic.ts";
import { toastManager } from "../../../ui/toast/toast.ts";
import { DRIVER_OPTION_BY_VALUE, DRIVER_OPTIONS, normalizeProviderAccentColor } from "../../modelPicker/index.ts";
import {
  ADD_PROVIDER_WIZARD_STEPS,
  buildAddedProviderInstance,
  deriveInstanceId,
  resolveWizardNavigation,
  validateInstanceId,
  wizardStepLabel,
  wizardSummaryLabel,
} from "./addProviderWizard.logic.ts";
import { errorMessage } from "./providerRpc.ts";
import { deriveProviderSettingsFields, PROVIDER_ACCENT_SWATCHES } from "./providerSettingsForm.logic.ts";
import { OwnerOnlyProgramsNote, ProviderSettingsForm } from "./ProviderSettingsForm.tsx";

export function AddProviderInstanceDialog(props: {
  readonly open: boolean;
  readonly environmentLabel: string;
  /** False when this session may not choose the program (not the owner's credential): those fields stay empty. */
  readonly programsEditable?: boolean | undefined;
  readonly settings: UnifiedSettings;
  readonly update: (patch: Partial<UnifiedSettings>) => void;
  readonly onOpenChange: (open: boolean) => void;
}) {
  const [step, setStep] = createSignal(0);
  const [driver, setDriver] = createSignal("codex");
  const [label, setLabel] = createSignal("");
  const [accent, setAccent] = createSignal("");
  const [override, setOverride] = createSignal<string | undefined>();
  const [drafts, setDrafts] = createSignal<Record<string, Record<string, unknown>>>({});
  const [showErrors, setShowErrors] = createSignal(false);

  const taken = createMemo(() => Object.keys(props.settings.providerInstances ?? {}));
  const instanceId = () => override() ?? deriveInstanceId(driver(), label());
  const idError = () => validateInstanceId(instanceId(), taken());
  const driverLabel = () => DRIVER_OPTION_BY_VALUE[driver()]?.label ?? driver();
  const summaries = () => [driverLabel(), wizardSummaryLabel(label(), driverLabel()), undefined];
  const last = ADD_PROVIDER_WIZARD_STEPS.length - 1;

  const go = (requested: number) => {
    const result = resolveWizardNavigation(step(), requested, ADD_PROVIDER_WIZARD_STEPS.length, idError());
    setStep(result.step);
    if (result.kind === "blocked") setShowErrors(true);
  };

  const save = () => {
    setShowErrors(true);
    if (idError()) return setStep(1);
    const color = normalizeProviderAccentColor(accent());
    const instance = buildAddedProviderInstance(driver(), label(), color, drafts()[driver()]);
    try {
      props.update({ providerInstances: { ...props.settings.providerInstances, [instanceId()]: instance } as Record<string, ProviderInstanceConfig> as UnifiedSettings["providerInstances"] });
      toastManager.add(stackedThreadToast({ type: "success", title: "Provider instance added", description: `${driverLabel()} instance '${instanceId()}' was added.` }));
      props.onOpenChange(false);
    } catch (error) {
      toastManager.add(stackedThreadToast({ type: "error", title: "Could not add provider instance", description: errorMessage(error, "Update failed.") }));
    }
  };

  const shownColor = () => normalizeProviderAccentColor(accent()) ?? PROVIDER_ACCENT_SWATCHES[0];

  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      <DialogPopup class="max-w-xl" data-testid="add-provider-instance-dialog">
        <DialogHeader>
          <DialogTitle>Add provider instance</DialogTitle>
          <DialogDescription>
            Configure an additional provider instance on {props.environmentLabel}, for example a second Codex install pointed at a different workspace.
          </DialogDescription>
          <nav class="mt-2 flex items-center gap-2" aria-label="Steps">
            <Index each={ADD_PROVIDER_WIZARD_STEPS}>
              {(name, index) => (
                <button
                  type="button"
                  class={cn("flex items-center gap-1.5 rounded-md px-2 py-1 text-xs", index === step() ? "bg-muted font-medium" : "text-muted-foreground hover:text-foreground")}
                  aria-current={index === step() ? "step" : undefined}
                  aria-label={wizardStepLabel(index, step(), summaries()[index])}
                  onClick={() => go(index)}
                >
                  <span class={cn("flex size-5 items-center justify-center rounded-full border text-[10px]", index < step() && "border-primary bg-primary text-primary-foreground")}>
                    {index < step() ? <CheckIcon class="size-3" /> : index + 1}
                  </span>
                  {name()}
                </button>
              )}
            </Index>
          </nav>
        </DialogHeader>
        <DialogPanel class="flex flex-col gap-4 text-sm">
          <section hidden={step() !== 0} class="flex flex-col gap-2" data-step="driver">
            <span class="text-xs font-medium">Driver</span>
            <div role="radiogroup" aria-label="Driver" class="grid grid-cols-2 gap-2">
              <For each={DRIVER_OPTIONS}>
                {(option) => {
                  const Icon = PROVIDER_BRAND_ICON_BY_DRIVER[option.value];
                  return (
                    <button
                      type="button"
                      role="radio"
                      aria-checked={driver() === option.value}
                      class={cn("flex items-center gap-2 rounded-lg border px-3 py-2 text-left", driver() === option.value ? "border-primary bg-primary/5" : "border-border")}
                      onClick={() => setDriver(option.value)}
                    >
                      {Icon ? <Icon class="size-5" /> : null}
                      <span class="flex-1">{option.label}</span>
                      <Show when={option.badgeLabel}>
                        <span class="rounded bg-warning/15 px-1 text-[10px]">{option.badgeLabel}</span>
                      </Show>
                      <Show when={driver() === option.value}>
                        <CheckIcon class="size-4 text-primary" />
                      </Show>
                    </button>
                  );
                }}
              </For>
            </div>
          </section>
          <section hidden={step() !== 1} class="flex flex-col gap-4" data-step="identity">
            <div class="flex flex-col gap-1">
              <label class="text-xs font-medium" for="add-provider-label">
                Label
              </label>
              <Input id="add-provider-label" size="sm" placeholder="e.g. Work" value={label()} onInput={(event) => setLabel(event.currentTarget.value)} />
              <p class="text-xs text-muted-foreground">Shown in the provider list. Optional.</p>
            </div>
            <div class="flex flex-col gap-1">
              <label class="text-xs font-medium" for="add-provider-id">
                Instance ID
              </label>
              <Input
                id="add-provider-id"
                size="sm"
                spellcheck={false}
                placeholder={`${driver()}_work`}
                value={instanceId()}
                aria-invalid={showErrors() && idError() ? "true" : undefined}
                onInput={(event) => setOverride(event.currentTarget.value)}
              />
              <Show when={showErrors() && idError()} fallback={<p class="text-xs text-muted-foreground">Routing key used by threads and sessions. Letters, digits, '-', or '_'.</p>}>
                <p class="text-xs text-destructive" role="alert">
                  {idError()}
                </p>
              </Show>
            </div>
            <div class="flex flex-col gap-1">
              <span class="text-xs font-medium">Accent color</span>
              <div class="flex items-center gap-2">
                <input type="color" class="size-7 rounded border" aria-label="Provider instance accent color" value={shownColor()} onInput={(event) => setAccent(event.currentTarget.value)} />
                <For each={PROVIDER_ACCENT_SWATCHES}>
                  {(swatch) => (
                    <button
                      type="button"
                      aria-label={`Use ${swatch} accent`}
                      class={cn("rounded-full transition-all", accent().toLowerCase() === swatch ? "size-6 ring-2 ring-offset-2 ring-offset-background" : "size-5")}
                      style={{ "background-color": swatch, "--tw-ring-color": swatch }}
                      onClick={() => setAccent(swatch)}
                    />
                  )}
                </For>
                <Show when={accent() !== ""}>
                  <Button size="xs" variant="ghost" onClick={() => setAccent("")}>
                    Clear
                  </Button>
                </Show>
              </div>
              <p class="text-xs text-muted-foreground">Optional marker shown in the picker.</p>
            </div>
          </section>
          <section hidden={step() !== 2} data-step="config">
            <Show
              when={DRIVER_OPTION_BY_VALUE[driver()] && deriveProviderSettingsFields(DRIVER_OPTION_BY_VALUE[driver()]!).length > 0}
              fallback={<p class="text-xs text-muted-foreground">This driver has no required configuration. You can add the instance now.</p>}
            >
              <Show when={props.programsEditable === false}>
                <div class="mb-3">
                  <OwnerOnlyProgramsNote label={props.environmentLabel} />
                </div>
              </Show>
              <ProviderSettingsForm
                definition={DRIVER_OPTION_BY_VALUE[driver()]!}
                config={drafts()[driver()]}
                idPrefix={`add-provider-${driver()}`}
                variant="dialog"
                programsLocked={props.programsEditable === false}
                onChange={(config) => {
                  const next = { ...drafts() };
                  if (config) next[driver()] = config;
                  else delete next[driver()];
                  setDrafts(next);
                }}
              />
            </Show>
          </section>
        </DialogPanel>
        <DialogFooter>
          <Button variant="ghost" onClick={() => (step() === 0 ? props.onOpenChange(false) : setStep(step() - 1))}>
            {step() === 0 ? "Cancel" : "Back"}
          </Button>
          <Show when={step() < last} fallback={<Button onClick={save}>Add instance</Button>}>
            <Button onClick={() => go(step() + 1)}>Next</Button>
          </Show>
        </DialogFooter>
      </DialogPopup>
    </Dialog>
  );
}
