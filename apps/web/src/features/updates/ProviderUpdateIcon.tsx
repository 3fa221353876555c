// The leading icon of an update offer for one program: its brand mark with a small download badge, or a plain
// download icon for a program without a mark.
import DownloadIcon from "lucide-solid/icons/download";
import { Show, type JSX } from "solid-js";
import { PROVIDER_BRAND_ICON_BY_DRIVER } from "../../ui/controls/brand-icons.tsx";

export function ProviderUpdateIcon(props: { readonly driver: string }) {
  const mark = () => PROVIDER_BRAND_ICON_BY_DRIVER[props.driver];
  return (
    <Show when={mark()} fallback={<DownloadIcon class="size-4" data-slot="provider-update-icon" data-driver={props.driver} />}>
      {(Mark) => {
        const Icon = Mark();
        return (
          <span class="relative me-1 inline-flex size-4 shrink-0" data-slot="provider-update-icon" data-driver={props.driver}>
            <Icon aria-hidden="true" class="size-4" />
            <span class="absolute -right-1 -bottom-1 flex size-2.5 items-center justify-center rounded-full bg-popover ring-1 ring-border">
              <DownloadIcon class="size-2" />
            </span>
          </span>
        );
      }}
    </Show>
  );
}

/** The toast's leading icon when exactly one program is offered; none for several. */
export const providerUpdateLeadingIcon = (drivers: ReadonlyArray<string>): (() => JSX.Element) | undefined => {
  const [only, ...rest] = drivers;
  return only !== undefined && rest.length === 0 ? () => <ProviderUpdateIcon driver={only} /> : undefined;
};
