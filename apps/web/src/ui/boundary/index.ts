export { type BoundaryServices, boundaryServices, setBoundaryServices } from "./boundaryServices.ts";
export { ChunkBoundary, lazyChunk } from "./lazyChunk.ts";
export {
  SAFE_BOUNDARY_FALLBACK_CLASS,
  SAFE_BOUNDARY_RETRY_CLASS,
  SafeBoundary,
  SafeBoundaryFallback,
  type SafeBoundaryProps,
  StaleChunkFallback,
} from "./SafeBoundary.tsx";
