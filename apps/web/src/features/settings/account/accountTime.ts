// Times on the account pages in the user's locale (medium date and time), with a word for a time that cannot be read.
const FORMAT = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "medium" });

export const formatAccountTime = (value: string | number | null, unreadable: string, none = "Not yet"): string => {
  if (value === null) return none;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? unreadable : FORMAT.format(date);
};
