export interface ParsedSemver {
  readonly major: number;
  readonly minor: number;
  readonly patch: number;
  readonly prerelease: ReadonlyArray<string>;
}

const splitAtFirstHyphen = (text: string): readonly [string, string] => {
  const hyphen = text.indexOf("-");
  return hyphen < 0 ? [text, ""] : [text.slice(0, hyphen), text.slice(hyphen + 1)];
};

const normalizeVersion = (text: string): string => {
  const [main, prerelease] = splitAtFirstHyphen(text.trim());
  const pieces = main
    .split(".")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
  if (pieces.length === 1 || pieces.length === 2) while (pieces.length < 3) pieces.push("0");
  return prerelease === "" ? pieces.join(".") : `${pieces.join(".")}-${prerelease}`;
};

export const parseSemver = (text: string): ParsedSemver | undefined => {
  const normalized = normalizeVersion(text).replace(/^v/, "");
  const [main, prerelease] = splitAtFirstHyphen(normalized);
  const pieces = main.split(".");
  if (pieces.length !== 3 || !pieces.every((piece) => /^\d+$/.test(piece))) return undefined;
  const [major, minor, patch] = pieces.map(Number) as [number, number, number];
  return {
    major,
    minor,
    patch,
    prerelease: prerelease
      .split(".")
      .map((piece) => piece.trim())
      .filter((piece) => piece !== ""),
  };
};

const isNumeric = (identifier: string) => /^\d+$/.test(identifier);

const compareIdentifiers = (left: string, right: string): number => {
  if (isNumeric(left) && isNumeric(right)) return Number(left) - Number(right);
  if (isNumeric(left)) return -1;
  if (isNumeric(right)) return 1;
  return left.localeCompare(right);
};

export const compareSemverVersions = (left: string, right: string): number => {
  const a = parseSemver(left);
  const b = parseSemver(right);
  if (!a || !b) return left.localeCompare(right);
  const numbers = a.major - b.major || a.minor - b.minor || a.patch - b.patch;
  if (numbers !== 0) return numbers;
  if (a.prerelease.length === 0 || b.prerelease.length === 0) {
    return (a.prerelease.length === 0 ? 1 : 0) - (b.prerelease.length === 0 ? 1 : 0);
  }
  for (let index = 0; index < Math.min(a.prerelease.length, b.prerelease.length); index++) {
    const order = compareIdentifiers(a.prerelease[index]!, b.prerelease[index]!);
    if (order !== 0) return order;
  }
  return a.prerelease.length - b.prerelease.length;
};
