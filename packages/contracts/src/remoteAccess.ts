import { Schema } from "effect";
import { TrimmedNonEmptyString } from "./baseSchemas.ts";
import { lazyValue } from "./lazyValue.ts";

export const AdvertisedEndpointProviderKind = lazyValue(() => Schema.Literal("core", "private-network", "tunnel", "manual"));
export type AdvertisedEndpointProviderKind = typeof AdvertisedEndpointProviderKind.Type;
export const AdvertisedEndpointReachability = lazyValue(() => Schema.Literal("loopback", "lan", "private-network", "public"));
export type AdvertisedEndpointReachability = typeof AdvertisedEndpointReachability.Type;
export const AdvertisedEndpointStatus = lazyValue(() => Schema.Literal("available", "unavailable", "unknown"));
export type AdvertisedEndpointStatus = typeof AdvertisedEndpointStatus.Type;
export const AdvertisedEndpointSource = lazyValue(() => Schema.Literal("desktop-core", "desktop-addon", "server", "user"));
export type AdvertisedEndpointSource = typeof AdvertisedEndpointSource.Type;

/** What makes an endpoint reachable. */
export const AdvertisedEndpointProvider = lazyValue(() => Schema.Struct({
  id: TrimmedNonEmptyString,
  label: TrimmedNonEmptyString,
  kind: AdvertisedEndpointProviderKind,
  isAddon: Schema.Boolean,
}).annotations({ identifier: "AdvertisedEndpointProvider" }));
export type AdvertisedEndpointProvider = typeof AdvertisedEndpointProvider.Type;

/** An address at which a desktop program's server can be reached by other devices. */
export const AdvertisedEndpoint = lazyValue(() => Schema.Struct({
  id: TrimmedNonEmptyString,
  label: TrimmedNonEmptyString,
  provider: AdvertisedEndpointProvider,
  httpBaseUrl: TrimmedNonEmptyString,
  wsBaseUrl: TrimmedNonEmptyString,
  reachability: AdvertisedEndpointReachability,
  source: AdvertisedEndpointSource,
  status: AdvertisedEndpointStatus,
  isDefault: Schema.optionalWith(Schema.Boolean, { exact: true }),
  description: Schema.optionalWith(TrimmedNonEmptyString, { exact: true }),
}).annotations({ identifier: "AdvertisedEndpoint" }));
export type AdvertisedEndpoint = typeof AdvertisedEndpoint.Type;
