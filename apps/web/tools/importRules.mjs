// @ts-check
// The interface's import rules, checked over the graph of relative imports between the files under a source folder
// (apps/web/src). Folders are layers, and a file imports only its own layer and the layers below it:
//   routes → app → features → state → ui → platform → lib   (the files beside them, main.tsx, stand above all)
// A feature imports another feature only through that feature's index.ts; routes, app and the entry may reach any
// file of a feature (the palette dialog is loaded lazily by its path), and so may tests (a test may borrow another
// feature's fixture). No files may import each other in a circle,
// type-only imports included: a circle of types is still two modules that cannot be read one without the other.
// Outside tests, a few packages are never imported through their root: the root reads far more than any file
// needs (every lucide icon; @effect/platform's root also parses megabytes of API documentation), which costs the
// build and the test runner tens of seconds. Nor is Solid's Suspense (or SuspenseList) imported: once one has
// rendered, every startTransition runs as a real transition, the router's navigations included, and a thread switch
// cost about 40% more script; a place that waits for a code-split component uses ChunkBoundary (ui/boundary).
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, normalize, sep } from "node:path";
import ts from "typescript";

/** The layers from the bottom up; a top-level folder not named here is itself a finding. */
export const LAYERS = Object.freeze(["testing", "lib", "platform", "ui", "state", "features", "app", "routes"]);
const FEATURES = "features";
const SOURCE = /\.(ts|tsx|css)$/;
const TEST = /\.test\.tsx?$/;
const RESOLVED_EXTENSIONS = ["", ".ts", ".tsx", "/index.ts", "/index.tsx"];
/** Packages imported by their modules' own paths (`lucide-solid/icons/plus`, `@effect/platform/HttpClient`). */
export const HEAVY_ROOTS = Object.freeze(["lucide-solid", "@effect/platform"]);

/** Solid's names that turn its transitions on for the whole page once rendered. */
export const REFUSED_SOLID_NAMES = Object.freeze(["Suspense", "SuspenseList"]);

/**
 * @typedef {{ readonly from: string; readonly to: string }} Edge
 * @typedef {{ readonly kind: "upward" | "deep" | "unplaced" | "unresolved" | "root" | "suspense"; readonly from: string; readonly to: string; readonly message: string }} Finding
 * @typedef {{ readonly files: number; readonly imports: number; readonly findings: ReadonlyArray<Finding>; readonly circles: ReadonlyArray<ReadonlyArray<string>> }} ImportReport
 */

/**
 * Every source file under `root`, as paths relative to it with forward slashes, sorted.
 * @param {string} root
 * @returns {string[]}
 */
function listSources(root) {
  return readdirSync(root, { recursive: true, encoding: "utf8" })
    .map((file) => file.split(sep).join("/"))
    .filter((file) => SOURCE.test(file))
    .sort();
}

/**
 * The relative module names a file imports (static, dynamic, re-exports and type-only).
 * @param {string} text
 * @returns {string[]}
 */
export function importedNames(text) {
  if (text.length === 0) return [];
  return ts
    .preProcessFile(text, true, true)
    .importedFiles.map((entry) => entry.fileName)
    .filter((name) => name.startsWith("./") || name.startsWith("../"));
}

/**
 * The heavy package roots a file imports. Only `import type` / `export type` are erased: with verbatim module
 * syntax, `import { type A } from …` still loads the module.
 * @param {string} text
 * @returns {string[]}
 */
export function heavyRootImports(text) {
  // most files name no root at all (an icon's own path does not count): skip parsing them
  if (!HEAVY_ROOTS.some((root) => text.includes(`"${root}"`) || text.includes(`'${root}'`))) return [];
  const file = ts.createSourceFile("file.tsx", text, ts.ScriptTarget.Latest, false, ts.ScriptKind.TSX);
  /** @type {string[]} */
  const found = [];
  /** @param {ts.Node} node */
  const visit = (node) => {
    /** @type {ts.Expression | undefined} */
    let name;
    if (ts.isImportDeclaration(node) && !node.importClause?.isTypeOnly) name = node.moduleSpecifier;
    else if (ts.isExportDeclaration(node) && !node.isTypeOnly) name = node.moduleSpecifier;
    else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) name = node.arguments[0];
    if (name !== undefined && ts.isStringLiteral(name) && HEAVY_ROOTS.includes(name.text)) found.push(name.text);
    ts.forEachChild(node, visit);
  };
  visit(file);
  return found;
}

/**
 * The names a file imports from solid-js (or solid-js/web) that the interface does not use (REFUSED_SOLID_NAMES), type-only ones aside.
 * @param {string} text
 * @returns {string[]}
 */
export function refusedSolidImports(text) {
  if (!text.includes("Suspense")) return [];
  const file = ts.createSourceFile("file.tsx", text, ts.ScriptTarget.Latest, false, ts.ScriptKind.TSX);
  /** @type {string[]} */
  const found = [];
  for (const statement of file.statements) {
    if (!ts.isImportDeclaration(statement) && !ts.isExportDeclaration(statement)) continue;
    const name = statement.moduleSpecifier;
    // solid-js/web hands on the same components
    if (name === undefined || !ts.isStringLiteral(name) || (name.text !== "solid-js" && name.text !== "solid-js/web")) continue;
    const clause = ts.isImportDeclaration(statement) ? statement.importClause : undefined;
    if (clause?.isTypeOnly || (ts.isExportDeclaration(statement) && statement.isTypeOnly)) continue;
    const bindings = ts.isImportDeclaration(statement) ? clause?.namedBindings : statement.exportClause;
    if (bindings === undefined || !(ts.isNamedImports(bindings) || ts.isNamedExports(bindings))) continue;
    for (const element of bindings.elements) {
      const imported = (element.propertyName ?? element.name).text;
      if (!element.isTypeOnly && REFUSED_SOLID_NAMES.includes(imported)) found.push(imported);
    }
  }
  return found;
}

/**
 * A file's layer, its rank from the bottom (-1: no layer) and its feature, read from its path under the source root.
 * @param {string} file
 * @returns {{ layer: string; rank: number; feature: string | null }}
 */
function placeOf(file) {
  const [top = "", feature = null, ...rest] = file.split("/");
  if (feature === null) return { layer: "entry", rank: LAYERS.length, feature: null };
  return { layer: top, rank: LAYERS.indexOf(top), feature: top === FEATURES && rest.length > 0 ? feature : null };
}

/**
 * The import graph of the files under `root`; names that point at no file come back apart.
 * @param {string} root
 * @returns {{ files: string[]; edges: Edge[]; unresolved: Edge[]; heavyRoots: Edge[]; refused: Edge[] }}
 */
export function readImportGraph(root) {
  const files = listSources(root);
  const known = new Set(files);
  /** @type {Edge[]} */
  const edges = [];
  /** @type {Edge[]} */
  const unresolved = [];
  /** @type {Edge[]} */
  const heavyRoots = [];
  /** @type {Edge[]} */
  const refused = [];
  for (const file of files) {
    if (file.endsWith(".css")) continue;
    const text = readFileSync(join(root, file), "utf8");
    if (!TEST.test(file)) for (const name of heavyRootImports(text)) heavyRoots.push({ from: file, to: name });
    if (!TEST.test(file)) for (const name of refusedSolidImports(text)) refused.push({ from: file, to: `solid-js ${name}` });
    for (const name of importedNames(text)) {
      const target = normalize(join(dirname(file), name.split("?")[0] ?? name)).split(sep).join("/");
      const hit = RESOLVED_EXTENSIONS.map((extension) => target + extension).find((candidate) => known.has(candidate));
      if (hit === undefined) unresolved.push({ from: file, to: name });
      else edges.push({ from: file, to: hit });
    }
  }
  return { files, edges, unresolved, heavyRoots, refused };
}

/**
 * Why a file stands in no layer, or null: a top-level folder not among the layers, or a file directly in features/.
 * @param {string} file
 * @returns {string | null}
 */
export function judgePlace(file) {
  const place = placeOf(file);
  if (place.rank < 0) return `${place.layer}/ is not one of the layers (${LAYERS.join(", ")})`;
  if (place.layer === FEATURES && place.feature === null) return "a file directly in features/ belongs to no feature";
  return null;
}

/**
 * The rule an import between two placed files breaks, or null when it keeps them.
 * @param {string} from
 * @param {string} to
 * @returns {{ kind: "upward" | "deep"; message: string } | null}
 */
export function judgeImport(from, to) {
  const source = placeOf(from);
  const target = placeOf(to);
  if (target.rank > source.rank) return { kind: "upward", message: `${source.layer} may not import ${target.layer}, which stands above it` };
  if (source.feature !== null && target.feature !== null && target.feature !== source.feature && !TEST.test(from)) {
    const face = `${FEATURES}/${target.feature}/index.ts`;
    if (to !== face) return { kind: "deep", message: `another feature is imported only through its ${face}` };
  }
  return null;
}

/**
 * Groups of two or more files that reach each other (and files that import themselves), each sorted.
 * @param {ReadonlyArray<string>} files
 * @param {ReadonlyArray<Edge>} edges
 * @returns {string[][]}
 */
export function findCircles(files, edges) {
  /** @type {Map<string, string[]>} */
  const next = new Map(files.map((file) => [file, []]));
  for (const edge of edges) next.get(edge.from)?.push(edge.to);
  // Tarjan's strongly connected components, iterative so a long chain cannot overflow the stack.
  let counter = 0;
  /** @type {Map<string, number>} */
  const index = new Map();
  /** @type {Map<string, number>} */
  const low = new Map();
  /** @type {string[]} */
  const stack = [];
  const onStack = new Set();
  /** @type {string[][]} */
  const circles = [];
  for (const start of files) {
    if (index.has(start)) continue;
    /** @type {Array<{ node: string; at: number }>} */
    const work = [{ node: start, at: 0 }];
    index.set(start, counter);
    low.set(start, counter++);
    stack.push(start);
    onStack.add(start);
    while (work.length > 0) {
      const frame = /** @type {{ node: string; at: number }} */ (work[work.length - 1]);
      const targets = next.get(frame.node) ?? [];
      if (frame.at < targets.length) {
        const target = /** @type {string} */ (targets[frame.at++]);
        if (!index.has(target)) {
          index.set(target, counter);
          low.set(target, counter++);
          stack.push(target);
          onStack.add(target);
          work.push({ node: target, at: 0 });
        } else if (onStack.has(target)) {
          low.set(frame.node, Math.min(low.get(frame.node) ?? 0, index.get(target) ?? 0));
        }
        continue;
      }
      work.pop();
      const parent = work[work.length - 1];
      if (parent) low.set(parent.node, Math.min(low.get(parent.node) ?? 0, low.get(frame.node) ?? 0));
      if (low.get(frame.node) !== index.get(frame.node)) continue;
      /** @type {string[]} */
      const group = [];
      let member;
      do {
        member = /** @type {string} */ (stack.pop());
        onStack.delete(member);
        group.push(member);
      } while (member !== frame.node);
      if (group.length > 1 || targets.includes(frame.node)) circles.push(group.sort());
    }
  }
  return circles.sort((a, b) => (a[0] ?? "").localeCompare(b[0] ?? ""));
}

/**
 * Every broken rule under `root`.
 * @param {string} root
 * @returns {ImportReport}
 */
export function checkImports(root) {
  const graph = readImportGraph(root);
  /** @type {Finding[]} */
  const findings = graph.unresolved.map((edge) => ({ ...edge, kind: /** @type {const} */ ("unresolved"), message: "names no file under the source folder" }));
  for (const edge of graph.heavyRoots) {
    findings.push({ ...edge, kind: "root", message: `import the module by its own path (${edge.to}/…): the package root reads every module` });
  }
  for (const edge of graph.refused) {
    findings.push({ ...edge, kind: "suspense", message: "wait for code-split components with ChunkBoundary (ui/boundary): a rendered Suspense makes every navigation a transition" });
  }
  const placed = new Set();
  for (const file of graph.files) {
    const misplaced = judgePlace(file);
    if (misplaced) findings.push({ from: file, to: "", kind: "unplaced", message: misplaced });
    else placed.add(file);
  }
  for (const edge of graph.edges) {
    if (!placed.has(edge.from) || !placed.has(edge.to)) continue;
    const broken = judgeImport(edge.from, edge.to);
    if (broken) findings.push({ from: edge.from, to: edge.to, ...broken });
  }
  return { files: graph.files.length, imports: graph.edges.length, findings, circles: findCircles(graph.files, graph.edges) };
}

/**
 * The report as lines for a person; the last one says whether the rules hold.
 * @param {ImportReport} report
 * @param {string} [root]
 * @returns {string[]}
 */
export function describeReport(report, root = ".") {
  const lines = report.findings.map(
    (finding) => `${finding.kind}: ${join(root, finding.from)}${finding.to ? ` -> ${finding.to}` : ""}: ${finding.message}`,
  );
  for (const circle of report.circles) lines.push(`circle: ${circle.map((file) => join(root, file)).join(", ")} import each other`);
  const broken = report.findings.length + report.circles.length;
  lines.push(
    broken === 0
      ? `import rules hold: ${report.files} files, ${report.imports} imports, no upward import, no circle`
      : `import rules broken: ${report.findings.length} import(s), ${report.circles.length} circle(s) in ${report.files} files`,
  );
  return lines;
}

/**
 * The check as a command: prints the report with paths under `label`, and answers the exit status (1: a rule broken).
 * @param {string} root
 * @param {string} label
 * @param {(line: string) => void} print
 * @returns {number}
 */
export function runImportCheck(root, label, print) {
  const report = checkImports(root);
  for (const line of describeReport(report, label)) print(line);
  return report.findings.length + report.circles.length === 0 ? 0 : 1;
}
