import { describe, expect, it } from "vitest";
import { decodeConnectionCatalogDocument } from "./catalogDocument.ts";
import { EMPTY_CONNECTION_CATALOG_DOCUMENT } from "./model.ts";

const document = {
  schemaVersion: 1,
  targets: [{ _tag: "SshConnectionTarget", environmentId: "e", label: "S", connectionId: "ssh:e" }],
  profiles: [
    {
      _tag: "SshConnectionProfile",
      connectionId: "ssh:e",
      environmentId: "e",
      label: "S",
      target: { alias: "a", hostname: "h", username: null, port: 22 },
    },
  ],
  credentials: [{ connectionId: "bearer:x", credential: { _tag: "BearerConnectionCredential", token: "t" } }],
};

describe("decodeConnectionCatalogDocument", () => {
  it("reads a saved catalog and the empty one", () => {
    expect(decodeConnectionCatalogDocument(document)).toEqual(document);
    expect(decodeConnectionCatalogDocument(EMPTY_CONNECTION_CATALOG_DOCUMENT)).toEqual(EMPTY_CONNECTION_CATALOG_DOCUMENT);
  });

  it.each([
    { ...document, schemaVersion: 2 },
    { ...document, targets: [{ _tag: "PrimaryConnectionTarget", environmentId: "e", label: "P" }] },
    { ...document, targets: [{ _tag: "CloudConnectionTarget", environmentId: "e", label: "C" }] },
    { schemaVersion: 1, targets: [], profiles: [] },
  ])("refuses %o", (value) => {
    expect(() => decodeConnectionCatalogDocument(value)).toThrow();
  });
});
