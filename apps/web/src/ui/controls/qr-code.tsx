// A text (a pairing link) drawn as a QR code: one background rectangle and one path of horizontal runs, so the
// drawing stays small and its edges crisp at any size.
import { createMemo, Show } from "solid-js";
import { encode } from "uqr";

export type QrLevel = "L" | "M" | "Q" | "H";

/** The path covering every dark module, one "M…h…v1H…z" command per horizontal run. */
export function qrRunsPath(size: number, isDark: (x: number, y: number) => boolean, margin: number): string {
  let path = "";
  for (let y = 0; y < size; y++) {
    let start = -1;
    for (let x = 0; x <= size; x++) {
      const dark = x < size && isDark(x, y);
      if (dark && start < 0) start = x;
      if (!dark && start >= 0) {
        path += `M${start + margin} ${y + margin}h${x - start}v1H${start + margin}z`;
        start = -1;
      }
    }
  }
  return path;
}

export interface QRCodeSvgProps {
  value: string;
  size?: number;
  level?: QrLevel;
  marginSize?: number;
  title?: string;
  class?: string;
  foregroundColor?: string;
  backgroundColor?: string;
}

export function QRCodeSvg(props: QRCodeSvgProps) {
  const margin = () => props.marginSize ?? 0;
  // Re-encoded only when the value, the level or the margin changes.
  const symbol = createMemo(() => {
    const qr = encode(props.value, { ecc: props.level ?? "L", boostEcc: true, border: 0 });
    const at = (x: number, y: number) => qr.data[y]?.[x] === true;
    return { modules: qr.size, path: qrRunsPath(qr.size, at, margin()) };
  });
  const box = () => symbol().modules + 2 * margin();
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox={`0 0 ${box()} ${box()}`}
      width={props.size ?? 128}
      height={props.size ?? 128}
      shape-rendering="crispEdges"
      role={props.title ? "img" : undefined}
      aria-label={props.title || undefined}
      class={props.class}
    >
      <Show when={props.title}>
        <title>{props.title}</title>
      </Show>
      <rect width={box()} height={box()} fill={props.backgroundColor ?? "#fff"} />
      <path d={symbol().path} fill={props.foregroundColor ?? "#000"} />
    </svg>
  );
}
