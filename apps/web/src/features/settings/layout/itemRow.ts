// The look of a plain list entry set directly in a settings section (a machine, an API key, a client) that is not a
// setting: padded like a row, stacked on narrow screens and spread end to end on wide ones.
export const ITEM_ROW_CLASSNAME = "rounded-xl border-t border-border/60 px-4 py-4 first:border-t-0";
export const ITEM_ROW_INNER_CLASSNAME = "flex flex-col gap-3 sm:flex-row sm:items-center sm:justify-between";
