// Marks that identify what the user works with: the Git and provider brand marks, a provider instance's icon
// (its mark or initials, with a status dot and a corner badge) and a project's own favicon.
import Folder from "lucide-solid/icons/folder";
import {
  getProjectFaviconCacheKey,
  isProjectFaviconFallbackUrl,
} from "@kavri/shared/preview";
import {
  type Accessor,
  type Component,
  createContext,
  createMemo,
  createSignal,
  type JSX,
  Show,
  splitProps,
  useContext,
} from "solid-js";
import { cn } from "../../lib/cn.ts";

export type BrandIcon = Component<JSX.SvgSVGAttributes<SVGSVGElement>>;

function brandMark(options: { viewBox: string; path: string; fill?: string; class?: string; aspect?: string }): BrandIcon {
  return (props) => {
    const [own, rest] = splitProps(props, ["class"]);
    return (
      <svg
        xmlns="http://www.w3.org/2000/svg"
        {...rest}
        viewBox={options.viewBox}
        preserveAspectRatio={options.aspect as JSX.SvgSVGAttributes<SVGSVGElement>["preserveAspectRatio"]}
        class={cn(options.class, own.class)}
      >
        <path d={options.path} fill={options.fill} />
      </svg>
    );
  };
}

export const GitIcon = brandMark({
  viewBox: "0 0 256 256",
  fill: "#DE4C36",
  path: "M251.17 116.6 139.4 4.82a16.49 16.49 0 0 0-23.31 0L92.88 28.02l29.44 29.45a19.58 19.58 0 0 1 24.79 24.96l28.38 28.38a19.61 19.61 0 1 1-11.75 11.06l-26.47-26.47v69.65a19.6 19.6 0 1 1-16.11-.58V94.33a19.6 19.6 0 0 1-10.65-25.73L81.29 39.56 4.83 116.01a16.49 16.49 0 0 0 0 23.33l111.78 111.77a16.49 16.49 0 0 0 23.31 0l111.25-111.25a16.49 16.49 0 0 0 0-23.33",
});

export const OpenAIIcon = brandMark({
  viewBox: "0 0 256 260",
  class: "fill-black dark:fill-white",
  aspect: "xMidYMid",
  path: "M138 26A24 24 0 0 1 186 26L186 136A24 24 0 0 1 138 136ZM223.1 86.7A24 24 0 0 1 247.1 128.2L151.8 183.2A24 24 0 0 1 127.8 141.7ZM213.1 190.7A24 24 0 0 1 189.1 232.2L93.8 177.2A24 24 0 0 1 117.8 135.7ZM118 234A24 24 0 0 1 70 234L70 124A24 24 0 0 1 118 124ZM32.9 173.3A24 24 0 0 1 8.9 131.8L104.2 76.8A24 24 0 0 1 128.2 118.3ZM42.9 69.3A24 24 0 0 1 66.9 27.8L162.2 82.8A24 24 0 0 1 138.2 124.3Z",
});

export const ClaudeAIIcon = brandMark({
  viewBox: "0 0 256 257",
  fill: "#d97757",
  aspect: "xMidYMid",
  path: "M123 110.5L117 4.5L139 4.5L133 110.5L132.7 110.4L171.5 31.2L190.5 42.2L141.3 115.4L141.1 115.2L226.4 59L237.4 78L146.1 123.8L146 123.5L228 117.5L228 139.5L146 133.5L146.1 133.2L235.7 178L224.7 197L141.1 141.8L141.3 141.6L192.5 218.3L173.5 229.3L132.7 146.6L133 146.5L139 252.5L117 252.5L123 146.5L123.3 146.6L85.5 224.1L66.5 213.1L114.7 141.6L114.9 141.8L33 196L22 177L109.9 133.2L110 133.5L20 139.5L20 117.5L110 123.5L109.9 123.8L16.8 77L27.8 58L114.9 115.2L114.7 115.4L67.5 45.7L86.5 34.7L123.3 110.4Z",
});

export const PROVIDER_BRAND_ICON_BY_DRIVER: Readonly<Record<string, BrandIcon | undefined>> = {
  codex: OpenAIIcon,
  claudeAgent: ClaudeAIIcon,
};

/** "my_work agent" → "MW", "codex" → "CO", "" → "". */
export function providerInitials(displayName: string): string {
  const words = displayName.replace(/[_-]+/g, " ").split(/\s+/).filter((word) => word.length > 0);
  const [first, second] = words;
  if (!first) return "";
  if (!second) return Array.from(first).slice(0, 2).join("").toUpperCase();
  return `${Array.from(first)[0]}${Array.from(second)[0]}`.toUpperCase();
}

export interface ProviderInstanceIconProps {
  driverKind: string;
  displayName: string;
  accentColor?: string | undefined;
  showBadge?: boolean;
  badgeContent?: "initials" | "none";
  class?: string;
  iconClass?: string;
  badgeClass?: string;
  statusDotClass?: string;
  indicatorBackground?: string;
}

export function ProviderInstanceIcon(props: ProviderInstanceIconProps) {
  const mark = () => PROVIDER_BRAND_ICON_BY_DRIVER[props.driverKind];
  const initials = () => providerInitials(props.displayName);
  const ring = () => props.indicatorBackground ?? "var(--card)";
  return (
    <span
      data-slot="provider-instance-icon"
      data-provider-accent-color={props.accentColor}
      class={cn("relative isolate inline-flex shrink-0 items-center justify-center overflow-visible", props.class)}
      style={props.accentColor ? { "--provider-accent": props.accentColor } : undefined}
    >
      {/* Keyed: another driver's mark is another component, so the icon is rebuilt rather than kept. */}
      <Show
        when={mark()}
        keyed
        fallback={
          <span class={cn("font-semibold text-[10px] leading-none", props.iconClass)}>{initials()}</span>
        }
      >
        {(Icon) => <Icon aria-hidden="true" class={cn("size-5 shrink-0", props.iconClass)} />}
      </Show>
      <Show when={props.statusDotClass}>
        <span
          aria-hidden="true"
          data-slot="provider-status-dot"
          class={cn("pointer-events-none absolute -top-0.5 -left-0.5 z-10 size-2 rounded-full", props.statusDotClass)}
          style={{ "box-shadow": `0 0 0 2px ${ring()}` }}
        />
      </Show>
      <Show when={props.showBadge}>
        <span
          aria-hidden="true"
          data-slot="provider-badge"
          class={cn(
            "pointer-events-none absolute right-0 bottom-0 z-10 flex min-h-3.5 min-w-3.5 items-center justify-center",
            "rounded-full border px-0.5 font-semibold text-[8px] leading-none shadow-xs",
            props.accentColor ? "bg-(--provider-accent) text-white" : "bg-muted text-muted-foreground",
            props.badgeClass,
          )}
          style={{ "border-color": ring() }}
        >
          {(props.badgeContent ?? "initials") === "initials" ? initials() : null}
        </span>
      </Show>
    </span>
  );
}

/**
 * Gives the signed address of a project's favicon on an environment, or null while unknown. The app shell
 * provides the environment's asset address service; without it no favicon is fetched.
 */
export type ProjectFaviconUrlSource = (environmentId: Accessor<string>, cwd: Accessor<string>) => Accessor<string | null>;

const noFaviconSource: ProjectFaviconUrlSource = () => () => null;

export const ProjectFaviconUrlContext = createContext<ProjectFaviconUrlSource>(noFaviconSource);

/** The last address that finished loading, by favicon cache key, for the life of the page. */
export const projectFaviconCache = new Map<string, string>();

export interface ProjectFaviconProps {
  environmentId: string;
  cwd: string;
  class?: string;
  fallbackIcon?: Component<{ class?: string }>;
}

const fallbackClasses = new Map<string | undefined, string>();

function fallbackClass(extra: string | undefined): string {
  let joined = fallbackClasses.get(extra);
  if (joined === undefined) {
    joined = cn("size-3.5 shrink-0 text-icon-muted", extra);
    fallbackClasses.set(extra, joined);
  }
  return joined;
}

const isReactive = (props: object, name: string) => Object.getOwnPropertyDescriptor(props, name)?.get !== undefined;

export function ProjectFavicon(props: ProjectFaviconProps) {
  const source = useContext(ProjectFaviconUrlContext);
  // Lists show a favicon per row, and most show the fallback glyph: given fixed props it is built with its class
  // joined once per distinct class and keeps no computation.
  const Fallback =
    isReactive(props, "class") || isReactive(props, "fallbackIcon")
      ? () => {
          const Icon = props.fallbackIcon ?? Folder;
          return <Icon class={fallbackClass(props.class)} />;
        }
      : () => {
          const Icon = props.fallbackIcon ?? Folder;
          const joined = fallbackClass(props.class);
          return <Icon class={joined} />;
        };
  if (source === noFaviconSource) return Fallback();
  const url = source(
    () => props.environmentId,
    () => props.cwd,
  );
  const address = createMemo(() => {
    const value = url();
    return value && !isProjectFaviconFallbackUrl(value) ? value : null;
  });
  const key = createMemo(() => {
    const value = address();
    return value ? getProjectFaviconCacheKey(props.environmentId, props.cwd, value) : null;
  });
  return (
    <Show when={key()} keyed fallback={<Fallback />}>
      {(cacheKey) => <FaviconImage cacheKey={cacheKey} address={address() ?? ""} class={props.class} fallback={Fallback} />}
    </Show>
  );
}

function FaviconImage(props: { cacheKey: string; address: string; class: string | undefined; fallback: () => JSX.Element }) {
  const [shown, setShown] = createSignal<string | null>(projectFaviconCache.get(props.cacheKey) ?? null);
  const failed = (address: string) => {
    if (projectFaviconCache.get(props.cacheKey) === address) projectFaviconCache.delete(props.cacheKey);
    if (shown() === address) setShown(null);
  };
  return (
    <>
      <Show when={shown()} fallback={props.fallback()}>
        {(address) => (
          <img
            src={address()}
            alt=""
            class={cn("size-3.5 shrink-0 rounded-sm object-contain", props.class)}
            onError={() => failed(address())}
          />
        )}
      </Show>
      <Show when={props.address !== shown() ? props.address : undefined} keyed>
        {(address) => (
          <img
            src={address}
            alt=""
            hidden
            aria-hidden="true"
            onLoad={() => {
              projectFaviconCache.set(props.cacheKey, address);
              setShown(address);
            }}
            onError={() => failed(address)}
          />
        )}
      </Show>
    </>
  );
}
