// The icon of a project script; a value outside the known set draws the play icon.
import BugIcon from "lucide-solid/icons/bug";
import FlaskConicalIcon from "lucide-solid/icons/flask-conical";
import HammerIcon from "lucide-solid/icons/hammer";
import ListChecksIcon from "lucide-solid/icons/list-checks";
import PlayIcon from "lucide-solid/icons/play";
import WrenchIcon from "lucide-solid/icons/wrench";
import { Dynamic } from "solid-js/web";

const ICONS = { play: PlayIcon, test: FlaskConicalIcon, lint: ListChecksIcon, configure: WrenchIcon, build: HammerIcon, debug: BugIcon } as const;

export function ScriptIcon(props: { readonly icon: string | undefined; readonly class?: string }) {
  return <Dynamic component={ICONS[props.icon as keyof typeof ICONS] ?? PlayIcon} class={props.class ?? "size-3.5"} aria-hidden="true" />;
}
