// One running instance of a background service however many places start it; it stops with the last release.

export const createSharedService = (run: () => () => void): (() => () => void) => {
  let users = 0;
  let stop: (() => void) | undefined;
  return () => {
    users += 1;
    if (users === 1) stop = run();
    let released = false;
    return () => {
      if (released) return;
      released = true;
      users -= 1;
      if (users === 0) {
        const current = stop;
        stop = undefined;
        current?.();
      }
    };
  };
};
