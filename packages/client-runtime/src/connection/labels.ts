// What each catalogued environment is called on screen. A saved label is what the server said of itself when it was
// added (its host name), so two servers on one machine, or a copied state folder, arrive with the same name; an SSH
// or remote server may say nothing at all. The display label keeps the saved one and adds what tells alike names
// apart: "this device" for the desktop's own server, else the address it is reached at.
import { connectionCatalogDisplayUrl, type ConnectionCatalogEntry } from "./model.ts";

/** The name of an environment whose server gave none and whose address says nothing either. */
const UNNAMED_ENVIRONMENT_LABEL = "Unnamed environment";
/** The desktop's own server, when it has no name of its own or shares its name with another. */
const THIS_DEVICE_LABEL = "This device";

/** The address an environment is reached at, as short as still tells it apart: host and port of a URL, else as given. */
const addressOf = (entry: ConnectionCatalogEntry): string | null => {
  const url = connectionCatalogDisplayUrl(entry);
  if (!url) return null;
  try {
    const host = new URL(url).host;
    if (host !== "") return host;
  } catch {
    // an SSH destination (user@host) is no URL; it is shown as it is
  }
  return url;
};

const savedName = (entry: ConnectionCatalogEntry): string => {
  const label = entry.target.label.trim();
  if (label !== "") return label;
  if (entry.target._tag === "PrimaryConnectionTarget") return THIS_DEVICE_LABEL;
  return addressOf(entry) ?? UNNAMED_ENVIRONMENT_LABEL;
};

const detailOf = (entry: ConnectionCatalogEntry): string => {
  if (entry.target._tag === "PrimaryConnectionTarget") return THIS_DEVICE_LABEL.toLowerCase();
  if (entry.target._tag === "RelayConnectionTarget") return "relay";
  return addressOf(entry) ?? entry.target.environmentId.slice(0, 8);
};

const key = (text: string) => text.toLocaleLowerCase();

/**
 * Each environment's display label by environment id: its saved label trimmed (for a nameless one, "This device" for
 * the desktop's own server, else its address, else "Unnamed environment"); where two or more would read alike (case
 * ignored), each gets "(this device)", "(relay)" or its address in parentheses, and where even those read alike, the
 * start of its environment id as well.
 */
export const environmentDisplayLabels = (entries: Iterable<ConnectionCatalogEntry>): ReadonlyMap<string, string> => {
  const listed = [...entries].map((entry) => ({ entry, name: savedName(entry) }));
  const sharing = new Map<string, number>();
  for (const { name } of listed) sharing.set(key(name), (sharing.get(key(name)) ?? 0) + 1);
  const withDetail = listed.map(({ entry, name }) =>
    (sharing.get(key(name)) ?? 0) > 1 ? { entry, label: `${name} (${detailOf(entry)})` } : { entry, label: name },
  );
  const still = new Map<string, number>();
  for (const { label } of withDetail) still.set(key(label), (still.get(key(label)) ?? 0) + 1);
  return new Map(
    withDetail.map(({ entry, label }) => {
      const id = entry.target.environmentId;
      if ((still.get(key(label)) ?? 0) < 2) return [id, label];
      return [id, label.endsWith(")") ? `${label.slice(0, -1)} · ${id.slice(0, 8)})` : `${label} (${id.slice(0, 8)})`];
    }),
  );
};

/**
 * The catalog as views show it: every entry whose display label differs from its saved one is a copy carrying the
 * display label; the others are the same objects. Only what is shown changes: the registry keeps the saved labels.
 */
export const withEnvironmentDisplayLabels = (
  entries: ReadonlyMap<string, ConnectionCatalogEntry>,
): ReadonlyMap<string, ConnectionCatalogEntry> => {
  const labels = environmentDisplayLabels(entries.values());
  const shown = new Map<string, ConnectionCatalogEntry>();
  for (const [environmentId, entry] of entries) {
    const label = labels.get(entry.target.environmentId) ?? entry.target.label;
    shown.set(environmentId, label === entry.target.label ? entry : ({ ...entry, target: { ...entry.target, label } } as ConnectionCatalogEntry));
  }
  return shown;
};
