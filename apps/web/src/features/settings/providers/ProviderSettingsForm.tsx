// The driver's own settings, one row per visible schema field. In a card a text row commits when editing ends; in
// the add dialog every keystroke commits, since nothing is saved until the dialog adds the instance.
import { For, Match, Switch as Choose } from "solid-js";
import { DraftInput } from "../../../ui/controls/draft-input.tsx";
import { Input } from "../../../ui/controls/input.tsx";
import { Switch } from "../../../ui/controls/switch.tsx";
import { Textarea } from "../../../ui/controls/textarea.tsx";
import type { ProviderClientDefinition } from "../../modelPicker/index.ts";
import {
  deriveProviderSettingsFields,
  nextProviderConfigWithFieldValue,
  readProviderConfigBoolean,
  readProviderConfigString,
  type ProviderSettingsFieldModel,
} from "./providerSettingsForm.logic.ts";

/** Beside the fields only the device's owner may change, for a session that is not the owner's. */
export function OwnerOnlyProgramsNote(props: { readonly label: string }) {
  return (
    <p class="rounded-md border border-border/60 bg-muted/40 px-2.5 py-1.5 text-xs text-muted-foreground" data-slot="provider-owner-only-note">
      Only the owner of {props.label} can change the program, its folders, launch arguments and environment variables: they decide what runs on that
      machine.
    </p>
  );
}

export function ProviderSettingsForm(props: {
  readonly definition: ProviderClientDefinition;
  readonly config: unknown;
  readonly idPrefix: string;
  readonly variant: "card" | "dialog";
  readonly onChange: (next: Record<string, unknown> | undefined) => void;
  readonly disabled?: boolean | undefined;
  /** The fields that choose the program stay as they are (the session is not the owner's). */
  readonly programsLocked?: boolean | undefined;
}) {
  const fields = () => deriveProviderSettingsFields(props.definition);
  const locked = (field: ProviderSettingsFieldModel) => props.disabled === true || (props.programsLocked === true && field.choosesProgram);
  const commit = (field: ProviderSettingsFieldModel, value: string | boolean) => props.onChange(nextProviderConfigWithFieldValue(props.config, field, value));
  return (
    <div class="flex flex-col gap-3" data-slot="provider-settings-form">
      <For each={fields()}>
        {(field) => {
          const id = `${props.idPrefix}-${field.key}`;
          const text = () => readProviderConfigString(props.config, field.key);
          return (
            <Choose>
              <Match when={field.control === "switch"}>
                <div class="flex items-center justify-between gap-4">
                  <div class="flex flex-col gap-0.5">
                    <label for={id} class="text-xs font-medium">
                      {field.label}
                    </label>
                    {field.description ? <p class="text-xs text-muted-foreground">{field.description}</p> : null}
                  </div>
                  <Switch
                    id={id}
                    aria-label={field.label}
                    disabled={locked(field)}
                    checked={readProviderConfigBoolean(props.config, field.key, field.defaultBooleanValue ?? false)}
                    onCheckedChange={(checked) => commit(field, checked)}
                  />
                </div>
              </Match>
              <Match when={true}>
                <div class="flex flex-col gap-1">
                  <label for={id} class="text-xs font-medium">
                    {field.label}
                  </label>
                  <Choose>
                    <Match when={field.control === "textarea"}>
                      <Textarea id={id} value={text()} placeholder={field.placeholder} disabled={locked(field)} onInput={(event) => commit(field, event.currentTarget.value)} />
                    </Match>
                    <Match when={props.variant === "card"}>
                      <DraftInput
                        id={id}
                        size="sm"
                        type={field.control === "password" ? "password" : "text"}
                        autocomplete={field.control === "password" ? "off" : undefined}
                        spellcheck={false}
                        value={text()}
                        placeholder={field.placeholder}
                        disabled={locked(field)}
                        onCommit={(value) => commit(field, value)}
                      />
                    </Match>
                    <Match when={true}>
                      <Input
                        id={id}
                        size="sm"
                        type={field.control === "password" ? "password" : "text"}
                        autocomplete={field.control === "password" ? "off" : undefined}
                        spellcheck={false}
                        value={text()}
                        placeholder={field.placeholder}
                        disabled={locked(field)}
                        onInput={(event) => commit(field, event.currentTarget.value)}
                      />
                    </Match>
                  </Choose>
                  {field.description ? <p class="text-xs text-muted-foreground">{field.description}</p> : null}
                </div>
              </Match>
            </Choose>
          );
        }}
      </For>
    </div>
  );
}
