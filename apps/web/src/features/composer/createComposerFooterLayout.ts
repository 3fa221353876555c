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
      const resize = new ResizeObserver(measure);
      resize.observe(form);
      onCleanup(() => resize.disconnect());
      if (!footer) return;
      // Content changes (a control grown by a font or a longer label) are measured on the next frame, once per frame
      // however many there were: switching form inside an observer's own callback would resize what it observes.
      let frame = 0;
      const later = () => {
        cancelAnimationFrame(frame);
        frame = requestAnimationFrame(measure);
      };
      onCleanup(() => cancelAnimationFrame(frame));
      const content = new ResizeObserver(later);
      const observeGroups = () => {
        content.disconnect();
        footer.querySelectorAll('[data-chat-composer-footer-controls], [data-chat-composer-actions="right"]').forEach((group) => content.observe(group));
      };
      observeGroups();
      onCleanup(() => content.disconnect());
      // A mutation of the footer (a switch of form draws new groups; a thread switch relabels them) observes its
      // groups afresh: each reports its size once the frame is laid out, which measures them on the next frame. A
      // measurement right away would force a layout of the view being changed.
      if (typeof MutationObserver === "function") {
        const mutations = new MutationObserver(observeGroups);
        mutations.observe(footer, { childList: true, subtree: true, characterData: true });
        onCleanup(() => mutations.disconnect());
      }
    }),
  );
  return layout;
}
