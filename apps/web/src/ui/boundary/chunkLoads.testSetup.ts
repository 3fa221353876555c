// Test files share one environment per worker: a lazy view rendered by a test can still be importing its chunk when
// the file ends, and when that file is the worker's last, the import would land after the environment is gone.
import { afterAll } from "vitest";
import { chunkLoadsSettled } from "./lazyChunk.ts";

afterAll(() => chunkLoadsSettled());
