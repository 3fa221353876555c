// Toast store hot paths with 200 toasts churning: one store operation (add, update in place, close, remove)
// and one viewport layout pass (thread filter, stack layout and metadata over the whole list, as each store
// change costs the corner viewport). Prints figures, asserts nothing.
//
// Run from the repository root:  npx vitest bench --run --config bench/web/vitest.config.ts
import { bench, describe } from "vitest";
import {
  buildVisibleToastLayout,
  createToastManager,
  shouldRenderThreadScopedToast,
  type ToastClock,
  ToastStore,
  toastMetadata,
} from "../../apps/web/src/ui/toast/toast.logic.ts";

const TOASTS = 200;
let now = 0;
// Timers never fire here: the figures are the store's own bookkeeping, not the page's timeouts.
const clock: ToastClock = { now: () => (now += 1), setTimeout: () => 1, clearTimeout: () => undefined };

function churningStore() {
  const manager = createToastManager();
  const store = new ToastStore({ clock });
  store.connect(manager);
  store.subscribe(() => undefined);
  for (let i = 0; i < TOASTS; i++) {
    manager.add({
      id: `t${i}`,
      title: `Toast ${i}`,
      description: "Something happened",
      data: i % 4 === 0 ? { threadId: "t1" } : {},
    });
    store.updateToastInternal(`t${i}`, { height: 56 + (i % 3), transitionStatus: undefined });
  }
  return { manager, store };
}

const { manager, store } = churningStore();
let step = 0;
const active = { environmentId: "env", threadId: "t1" };

describe(`toast store, ${TOASTS} toasts`, () => {
  bench("one store operation (add in place / update / close / remove + re-add, in turn)", () => {
    const id = `t${step % TOASTS}`;
    switch (step % 4) {
      case 0:
        manager.add({ id, title: `Again ${step}` });
        break;
      case 1:
        manager.update(id, { description: `Now ${step}` });
        break;
      case 2:
        manager.close(id);
        break;
      default:
        store.removeToast(`t${(step - 1) % TOASTS}`);
        manager.add({ id: `t${(step - 1) % TOASTS}`, title: "Back" });
    }
    step += 1;
  });

  bench("one viewport layout pass (per store change; a 60 Hz frame holds 16.7 ms of them)", () => {
    const toasts = store.state.toasts;
    buildVisibleToastLayout(toasts.filter((toast) => shouldRenderThreadScopedToast(toast.data, active)));
    toastMetadata(toasts);
  });
});
