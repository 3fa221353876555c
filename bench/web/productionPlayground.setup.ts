// Global setup of the browser benchmarks that measure the kit playground: the playground built as the product is.
import { setupProductionPlayground } from "../../apps/web/browser-tests/global-setup.ts";

export default setupProductionPlayground;
