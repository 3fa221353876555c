// Compares two heap snapshots of one page (chromium's .heapsnapshot, taken in the same session, so that an object
// kept from the first has the same id in the second): what the second holds that the first did not, by constructor,
// and the objects that dominate most of it, each with its path from the roots.
//
//   node bench/web/heapSnapshotDiff.mjs BEFORE.heapsnapshot AFTER.heapsnapshot [--top 40] [--paths 25]
import { readFileSync } from "node:fs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at < 0 ? fallback : Number(args.splice(at, 2)[1]);
};
const TOP = option("--top", 40);
const PATHS = option("--paths", 25);
const [beforePath, afterPath] = args;
if (!beforePath || !afterPath) {
  console.error("usage: heapSnapshotDiff.mjs BEFORE.heapsnapshot AFTER.heapsnapshot [--top N] [--paths N]");
  process.exit(2);
}

const load = (path) => {
  const raw = JSON.parse(readFileSync(path, "utf8"));
  const meta = raw.snapshot.meta;
  const nodeFields = meta.node_fields;
  const edgeFields = meta.edge_fields;
  const nodeTypes = meta.node_types[0];
  const edgeTypes = meta.edge_types[0];
  const N = nodeFields.length;
  const E = edgeFields.length;
  const f = (name) => nodeFields.indexOf(name);
  const [iType, iName, iId, iSize, iEdges] = [f("type"), f("name"), f("id"), f("self_size"), f("edge_count")];
  const [eType, eName, eTo] = [edgeFields.indexOf("type"), edgeFields.indexOf("name_or_index"), edgeFields.indexOf("to_node")];
  const count = raw.nodes.length / N;
  const firstEdge = new Uint32Array(count + 1);
  for (let i = 0, e = 0; i < count; i += 1) {
    firstEdge[i] = e;
    e += raw.nodes[i * N + iEdges];
    firstEdge[i + 1] = e;
  }
  const nodes = raw.nodes;
  const edges = raw.edges;
  const strings = raw.strings;
  return {
    count,
    type: (i) => nodeTypes[nodes[i * N + iType]],
    name: (i) => strings[nodes[i * N + iName]],
    id: (i) => nodes[i * N + iId],
    size: (i) => nodes[i * N + iSize],
    *edgesOf(i) {
      for (let e = firstEdge[i]; e < firstEdge[i + 1]; e += 1) {
        const type = edgeTypes[edges[e * E + eType]];
        const nameOrIndex = edges[e * E + eName];
        yield { type, name: type === "element" || type === "hidden" ? String(nameOrIndex) : strings[nameOrIndex], to: edges[e * E + eTo] / N };
      }
    },
  };
};

const before = load(beforePath);
const after = load(afterPath);
const kept = new Set();
for (let i = 0; i < before.count; i += 1) kept.add(before.id(i));
const isNew = new Uint8Array(after.count);
for (let i = 0; i < after.count; i += 1) isNew[i] = kept.has(after.id(i)) ? 0 : 1;

const label = (snap, i) => {
  const type = snap.type(i);
  const name = snap.name(i);
  if (type === "object" || type === "native" || type === "closure") return `${name}`;
  return `(${type}) ${type === "string" || type === "concatenated string" || type === "sliced string" ? JSON.stringify(name.slice(0, 40)) : name}`;
};

// by constructor: self sizes of the objects new in AFTER, and of all in each
const byKind = new Map();
const add = (key, field, size) => {
  const row = byKind.get(key) ?? { before: 0, after: 0, added: 0, addedCount: 0 };
  row[field] += size;
  if (field === "added") row.addedCount += 1;
  byKind.set(key, row);
};
const kindOf = (snap, i) => {
  const type = snap.type(i);
  if (type === "object" || type === "native") return snap.name(i);
  if (type === "closure") return `(closure)`;
  return `(${type})`;
};
let totalBefore = 0;
let totalAfter = 0;
let totalAdded = 0;
for (let i = 0; i < before.count; i += 1) {
  add(kindOf(before, i), "before", before.size(i));
  totalBefore += before.size(i);
}
for (let i = 0; i < after.count; i += 1) {
  add(kindOf(after, i), "after", after.size(i));
  totalAfter += after.size(i);
  if (isNew[i]) {
    add(kindOf(after, i), "added", after.size(i));
    totalAdded += after.size(i);
  }
}
const mb = (bytes) => (bytes / 1048576).toFixed(2);
console.log(`self sizes: before ${mb(totalBefore)} MB (${before.count} nodes), after ${mb(totalAfter)} MB (${after.count} nodes), new in after ${mb(totalAdded)} MB`);
console.log(`\nconstructors by growth (after − before), with the self size of objects new in after:`);
for (const [key, row] of [...byKind].sort((a, b) => b[1].after - b[1].before - (a[1].after - a[1].before)).slice(0, TOP))
  console.log(`  ${key.slice(0, 60).padEnd(60)} ${mb(row.before).padStart(8)} → ${mb(row.after).padStart(8)}  (+${mb(row.after - row.before)}; new ${mb(row.added)} in ${row.addedCount})`);

// dominators of AFTER (Cooper, Harvey and Kennedy), over strong edges (weak ones retain nothing)
const order = [];
const postIndex = new Int32Array(after.count).fill(-1);
const preds = Array.from({ length: after.count }, () => []);
{
  const stack = [[0, after.edgesOf(0)]];
  const seen = new Uint8Array(after.count);
  seen[0] = 1;
  while (stack.length > 0) {
    const top = stack[stack.length - 1];
    const next = top[1].next();
    if (next.done) {
      postIndex[top[0]] = order.length;
      order.push(top[0]);
      stack.pop();
      continue;
    }
    const edge = next.value;
    if (edge.type === "weak" || edge.type === "shortcut") continue;
    preds[edge.to].push(top[0]);
    if (!seen[edge.to]) {
      seen[edge.to] = 1;
      stack.push([edge.to, after.edgesOf(edge.to)]);
    }
  }
}
const idom = new Int32Array(after.count).fill(-1);
idom[0] = 0;
const intersect = (a, b) => {
  while (a !== b) {
    while (postIndex[a] < postIndex[b]) a = idom[a];
    while (postIndex[b] < postIndex[a]) b = idom[b];
  }
  return a;
};
for (let changed = true; changed; ) {
  changed = false;
  for (let k = order.length - 2; k >= 0; k -= 1) {
    const node = order[k];
    let dom = -1;
    for (const p of preds[node]) {
      if (idom[p] < 0) continue;
      dom = dom < 0 ? p : intersect(p, dom);
    }
    if (dom >= 0 && idom[node] !== dom) {
      idom[node] = dom;
      changed = true;
    }
  }
}
// retained sizes of new objects
const retainedNew = new Float64Array(after.count);
const retainedAll = new Float64Array(after.count);
for (const node of order) {
  retainedNew[node] += isNew[node] ? after.size(node) : 0;
  retainedAll[node] += after.size(node);
  if (node !== 0 && idom[node] >= 0) {
    retainedNew[idom[node]] += retainedNew[node];
    retainedAll[idom[node]] += retainedAll[node];
  }
}
// a path from the root to a node along the dominator tree's parents, with the edge names that lead there
const edgeName = (from, to) => {
  for (const edge of after.edgesOf(from)) if (edge.to === to && edge.type !== "weak") return `${edge.type === "element" ? `[${edge.name}]` : edge.name}`;
  // the dominator may not hold the node directly: name the first retainer under it
  return "…";
};
const pathOf = (node) => {
  const steps = [];
  for (let at = node, guard = 0; at !== 0 && guard < 40; at = idom[at], guard += 1) steps.push(`${edgeName(idom[at], at)} ⟶ ${label(after, at)}`);
  return steps.reverse().slice(-8).join("  ");
};
// the largest dominators of new memory that are not mostly made of one child: walk down while one child holds ≥ 90 %
const children = Array.from({ length: after.count }, () => []);
for (let i = 1; i < after.count; i += 1) if (idom[i] >= 0 && i !== idom[i]) children[idom[i]].push(i);
const picked = [];
const visit = (node, depth) => {
  const kids = children[node].filter((k) => retainedNew[k] > 0).sort((a, b) => retainedNew[b] - retainedNew[a]);
  if (node !== 0 && (kids.length === 0 || retainedNew[kids[0]] < 0.9 * retainedNew[node])) {
    if (retainedNew[node] >= 64 * 1024) picked.push(node);
    if (depth > 6 || retainedNew[node] < 256 * 1024) return;
  }
  for (const kid of kids.slice(0, 12)) if (retainedNew[kid] >= 64 * 1024) visit(kid, depth + (node === 0 ? 0 : 1));
};
visit(0, 0);
console.log(`\nlargest holders of memory new in after (retained new / retained all, MB), with their dominator paths:`);
for (const node of picked.sort((a, b) => retainedNew[b] - retainedNew[a]).slice(0, PATHS))
  console.log(`  ${mb(retainedNew[node])} / ${mb(retainedAll[node])}  ${label(after, node)} @${after.id(node)}\n      ${pathOf(node)}`);
