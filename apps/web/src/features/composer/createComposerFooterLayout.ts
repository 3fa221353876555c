// Keeps the footer's wide or compact form current: on every size change of the composer form, whenever the
// footer's content changes (a longer model name, the context meter or reload tools appearing, another font), and
// afresh whenever the thread or the footer's layout key changes. The wide form is measured once it is drawn; when its controls do
// not fit, the footer compacts and remembers the width they need, so it only widens again once the form has it.
import { createEffect, createMemo, createSignal, on, onCleanup, type Accessor } from "solid-js";
import { measureComposerFooterLayout, wideComposerFooterMinWidth, type ComposerFooterLayout } from "./composerFooterLayout.ts";

const horizontalPadding = (style: CSSStyleDeclaration) => (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);

/** What the wide footer drawn now needs of the form, or null when the footer is not drawn wide. */
function measureWideFooterNeed(footer: HTMLElement | undefined, formWidth: number): number | null {
  if (!footer?.isConnected || footer.dataset["chatComposerFooterCompact"] !== "false") return null;
  const controls = footer.querySelector<HTMLElement>("[data-chat-composer-footer-controls]");
  const actions = footer.querySelector<HTMLElement>('[data-chat-composer-actions="right"]');
  if (!controls || !actions) return null;
  const style = getComputedStyle(footer);
  const controlsWidth = controls.getBoundingClientRect().width + (parseFloat(style.columnGap) || 0) + actions.getBoundingClientRect().width;
  return wideComposerFooterMinWidth({ formWidth, footerRoom: footer.clientWidth - horizontalPadding(style), controlsWidth });
}

export function createComposerFooterLayout(input: {
  readonly form: () => HTMLFormElement | null | undefined;
  readonly footer: Accessor<HTMLElement | undefined>;
  /** A change of this key re-measures from scratch (the wide form is tried again). */
  readonly resetKey: Accessor<string>;
  readonly hasWideActions: Accessor<boolean>;
}): Accessor<ComposerFooterLayout> {
  const [layout, setLayout] = createSignal<ComposerFooterLayout>({ footerCompact: false, primaryActionsCompact: false }, {
    equals: (a, b) => a.footerCompact === b.footerCompact && a.primaryActionsCompact === b.primaryActionsCompact,
  });
  const resetKey = createMemo(input.resetKey);
  createEffect(
    on([resetKey, input.hasWideActions, input.footer] as const, ([, wide, footer]) => {
      const form = input.form();
      if (!form) return;
      let wideMinWidth: number | null = null;
      const measure = () => {
        const width = form.clientWidth - horizontalPadding(getComputedStyle(form));
        wideMinWidth = measureWideFooterNeed(footer, width) ?? wideMinWidth;
        setLayout(measureComposerFooterLayout(width, wide, wideMinWidth));
      };
      // The form's observer reports its size once the new layout is done, before that frame is painted; measuring here
      // as well would force a layout in the middle of the thread switch that drew this footer.
      if (typeof ResizeObserver !== "function") {
        measure();
        return;
      }
      // Until the form's first report, due once the frame that drew this footer is laid out, a content change needs no
      // measurement of its own: one now would force a layout of the view being switched.
      let reported = false;
      const resize = new ResizeObserver(() => {
        reported = true;
        measure();
      });
      resize.observe(form);
      onCleanup(() => resize.disconnect());
      if (!footer) return;
      // Content changes (a mutation, a control grown by a font) are measured on the next frame, once per frame however
      // many there were: switching form inside an observer's own callback would resize what it observes. A switch of
      // form mutates the footer too, which measures the newly drawn form once more (a wide form that does not fit
      // compacts again before it is painted).
      let frame = 0;
      const later = () => {
        if (!reported) return;
        cancelAnimationFrame(frame);
        frame = requestAnimationFrame(measure);
      };
      onCleanup(() => cancelAnimationFrame(frame));
      if (typeof MutationObserver === "function") {
        const mutations = new MutationObserver(later);
        mutations.observe(footer, { childList: true, subtree: true, characterData: true });
        onCleanup(() => mutations.disconnect());
      }
      const content = new ResizeObserver(later);
      footer.querySelectorAll('[data-chat-composer-footer-controls], [data-chat-composer-actions="right"]').forEach((group) => content.observe(group));
      onCleanup(() => content.disconnect());
    }),
  );
  return layout;
}
