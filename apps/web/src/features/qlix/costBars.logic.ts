// The daily cost row as one piece of SVG markup: 90 days would otherwise be some 360 elements each built and bound
// one by one, which alone took longer than a frame to mount. The browser's parser builds the same elements at once.
import { buildBarGeometry, COST_COLOR, formatDayLabel, type QlixHistoryDay } from "./home.logic.ts";
import { formatCostUsdPrecise } from "./usageText.logic.ts";

const escapeMarkup = (text: string): string =>
  text.replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;").replaceAll('"', "&quot;");

/**
 * Each day: a slot of full height that is the hover target, with the accessible label and the tooltip, and the bar
 * itself (faint, fully opaque while its slot is hovered, hidden at height 0), in the row's 100 × 100 box.
 */
export const costBarsMarkup = (days: ReadonlyArray<QlixHistoryDay>): string => {
  const bars = buildBarGeometry(days.map((day) => day.costUsd));
  const slot = 100 / Math.max(1, days.length);
  let markup = "";
  bars.forEach((bar, index) => {
    const day = days[index]!;
    const label = formatDayLabel(day.day);
    const precise = formatCostUsdPrecise(day.costUsd);
    const visibility = bar.height === 0 ? "hidden" : "visible";
    markup +=
      `<g role="img" aria-label="${escapeMarkup(`${label}, ${precise}`)}">` +
      `<title>${escapeMarkup(`${label}: ${precise} · ${day.requests} requests`)}</title>` +
      `<rect x="${index * slot}" y="0" width="${slot}" height="100" fill="transparent"/>` +
      `<rect data-slot="qlix-cost-bar" x="${bar.x}" y="${bar.y}" width="${bar.width}" height="${bar.height}" rx="0.4" fill="${COST_COLOR}" visibility="${visibility}"/>` +
      "</g>";
  });
  return markup;
};
