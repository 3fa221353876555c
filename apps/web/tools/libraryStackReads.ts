// Two libraries read the stack of a new error while our main chunk runs its top level: the effect library asks whether
// its call wrapper keeps a frame of its own, and the atom library notes where each labelled atom was made. Reading a
// stack needs the line and column of every frame on it, and one of them is the main chunk's top level: the script
// engine kept no positions for it, so it parses the whole chunk again, about 50 ms on an unloaded machine and twice
// that under load, before the first screen. The page's build reads no stack there:
// - the effect library's probe gets the answer the script engines give (an unoptimised call keeps its frame). Both
//   of its wrappers call the body and return its result; the answer only picks which one names its frame in later
//   stacks;
// - an atom's label keeps its name without the place it was made, which only the label's JSON form shows.
// The dev server's pre-bundled libraries and the tests keep the libraries' own code.
import type { Plugin } from "vite";

interface StackRead {
  /** The library's module, wherever its package is installed (and with any query vite appends). */
  readonly module: RegExp;
  readonly read: RegExp;
  readonly replacement: string;
  /** How many times the module reads a stack this way. */
  readonly count: number;
}

export const STACK_READS: Readonly<Record<string, StackRead>> = {
  "the effect library's frame probe": {
    module: /[\\/]node_modules[\\/]effect[\\/]dist[\\/]esm[\\/]Utils\.js(\?.*)?$/,
    read: /(const isNotOptimizedAway = )(\/\*#__PURE__\*\/)?standard\.effect_internal_function\(\(\) => new Error\(\)\.stack\)\?\.includes\("effect_internal_function"\) === true;/g,
    replacement: "$1true;",
    count: 1,
  },
  "the atom library's label": {
    module: /[\\/]node_modules[\\/]@effect-atom[\\/]atom[\\/]dist[\\/]esm[\\/]Atom\.js(\?.*)?$/,
    read: /new Error\(\)\.stack\?\.split\("\\n"\)\[5\] \?\? ""/g,
    replacement: '""',
    count: 2,
  },
};

/** The stack read `id` holds, if it is one of the libraries' modules. */
export const stackReadOf = (id: string): StackRead | undefined => Object.values(STACK_READS).find((entry) => entry.module.test(id));

/** `code` of a library's module without its stack reads; an error when they are no longer what they were. */
export const withoutStackReads = (entry: StackRead, code: string): string => {
  const found = code.match(entry.read)?.length ?? 0;
  if (found !== entry.count) throw new Error(`a library's stack read has changed (${found} of ${entry.count} found): update tools/libraryStackReads.ts`);
  return code.replace(entry.read, entry.replacement);
};

export function libraryStackReads(): Plugin {
  return {
    name: "kavri-library-stack-reads",
    enforce: "pre",
    transform(code, id) {
      const entry = stackReadOf(id);
      // the replacements keep every line where it was
      return entry ? { code: withoutStackReads(entry, code), map: null } : null;
    },
  };
}
