// The browser checks' global setup: the playground builds while the suites that need none already run.
export { setupBuildingInBackground as default } from "./global-setup.ts";
