// Checks the interface's import rules (see importRules.mjs) over apps/web/src; exits 1 when one is broken.
// Usage: node apps/web/tools/checkImports.mjs [source folder]
import { fileURLToPath } from "node:url";
import { runImportCheck } from "./importRules.mjs";

const given = process.argv[2];
process.exitCode = runImportCheck(given ?? fileURLToPath(new URL("../src", import.meta.url)), given ?? "apps/web/src", (line) => console.log(line));
