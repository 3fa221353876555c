// The toast managers (what callers talk to) and the toast store (the ordered list, transition status,
// heights, `limited` flags and auto-dismiss timers the viewports render from). No rendering here: the
// store is a plain state machine with an injectable clock so its timer arithmetic is testable.

export type ToastContent<C = unknown> = string | number | boolean | null | undefined | (() => C);
export type ToastType = "error" | "warning" | "success" | "info" | "loading";
export type ToastPosition = "top-left" | "top-center" | "top-right" | "bottom-left" | "bottom-center" | "bottom-right";
export type ToastButtonVariant =
  | "default"
  | "destructive"
  | "destructive-outline"
  | "ghost"
  | "link"
  | "outline"
  | "secondary";

export interface ScopedThreadRef {
  environmentId: string;
  threadId: string;
}

export interface ToastButtonProps {
  children?: unknown;
  onClick?: (event: MouseEvent) => void;
  disabled?: boolean;
  className?: string;
  [attribute: string]: unknown;
}

export interface ToastPositionerOptions {
  anchor?: Element | null;
  side?: "top" | "bottom" | "left" | "right";
  align?: "start" | "center" | "end";
  sideOffset?: number;
  alignOffset?: number;
  [option: string]: unknown;
}

export interface ThreadToastData<C = unknown> {
  threadRef?: ScopedThreadRef;
  threadId?: string;
  leadingIcon?: ToastContent<C>;
  tooltipStyle?: boolean;
  onClose?: () => void;
  dismissAfterVisibleMs?: number;
  hideCopyButton?: boolean;
  additionalActions?: { id: string; props: ToastButtonProps }[];
  secondaryActionProps?: ToastButtonProps;
  secondaryActionVariant?: ToastButtonVariant;
  expandableContent?: ToastContent<C>;
  expandableLabels?: { expand?: string; collapse?: string };
  expandableDescriptionTrigger?: boolean;
  actionLayout?: "inline" | "stacked-end";
  actionVariant?: ToastButtonVariant;
}

export interface ToastUpdateOptions<D = ThreadToastData, C = unknown> {
  title?: ToastContent<C>;
  type?: string;
  /** An update that names it as undefined takes it away. */
  description?: ToastContent<C> | undefined;
  timeout?: number;
  priority?: "low" | "high";
  onClose?: () => void;
  onRemove?: () => void;
  /** An update that names it as undefined takes the button away. */
  actionProps?: ToastButtonProps | undefined;
  positionerProps?: ToastPositionerOptions;
  data?: D;
}

export interface ToastAddOptions<D = ThreadToastData, C = unknown> extends ToastUpdateOptions<D, C> {
  id?: string;
}

type PromiseOption<T, D, C> = string | ToastUpdateOptions<D, C> | ((value: T) => string | ToastUpdateOptions<D, C>);

export interface ToastPromiseOptions<T, D = ThreadToastData, C = unknown> {
  loading?: string | ToastUpdateOptions<D, C>;
  success?: PromiseOption<T, D, C>;
  error?: PromiseOption<unknown, D, C>;
}

export type TransitionStatus = "starting" | "ending" | undefined;

export interface StoredToast<D = ThreadToastData, C = unknown> extends ToastUpdateOptions<D, C> {
  id: string;
  transitionStatus?: TransitionStatus;
  limited: boolean;
  height?: number;
  updateKey: number;
}

export interface ToastStoreState<D = ThreadToastData, C = unknown> {
  toasts: readonly StoredToast<D, C>[];
  hovering: boolean;
  focused: boolean;
  isWindowFocused: boolean;
  prevFocusElement: HTMLElement | null;
  viewport: HTMLElement | null;
}

/** Wall-clock time and page timeouts; tests pass a fake. */
export interface ToastClock {
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const systemToastClock: ToastClock = {
  now: () => Date.now(),
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export type ToastEvent<D, C> =
  | { action: "add"; options: ToastAddOptions<D, C> & { id: string; transitionStatus: "starting" } }
  | { action: "update"; id: string; options: ToastUpdateOptions<D, C> }
  | { action: "close"; id?: string }
  | {
      action: "promise";
      promise: Promise<unknown>;
      options: ToastPromiseOptions<unknown, D, C>;
      handBack: (result: Promise<unknown>) => void;
    };

export interface ToastManager<D = ThreadToastData, C = unknown> {
  add(options: ToastAddOptions<D, C>): string;
  close(id?: string): void;
  update(id: string, updates: ToastUpdateOptions<D, C>): void;
  promise<T>(promise: Promise<T>, options: ToastPromiseOptions<T, D, C>): Promise<T>;
  /** Internal contract with the store: listeners receive every event synchronously, in order. */
  listen(listener: (event: ToastEvent<D, C>) => void): () => void;
}

let generatedIdCounter = 0;

export function createToastManager<D = ThreadToastData, C = unknown>(): ToastManager<D, C> {
  const listeners = new Set<(event: ToastEvent<D, C>) => void>();
  const emit = (event: ToastEvent<D, C>) => {
    for (const listener of [...listeners]) listener(event);
  };
  return {
    add(options) {
      const id =
        options.id && options.id.length > 0
          ? options.id
          : `toast-${Math.random().toString(36).slice(2, 6).padEnd(4, "0")}-${++generatedIdCounter}`;
      emit({ action: "add", options: { ...options, id, transitionStatus: "starting" } });
      return id;
    },
    close(id) {
      emit(id === undefined ? { action: "close" } : { action: "close", id });
    },
    update(id, updates) {
      emit({ action: "update", id, options: updates });
    },
    promise<T>(promise: Promise<T>, options: ToastPromiseOptions<T, D, C>): Promise<T> {
      let result: Promise<unknown> = promise;
      emit({
        action: "promise",
        promise,
        options: options as ToastPromiseOptions<unknown, D, C>,
        handBack: (chained) => {
          result = chained;
        },
      });
      return result as Promise<T>;
    },
    listen(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

interface TimerRecord {
  handle: unknown;
  start: number;
  delay: number;
  remaining: number;
  callback: () => void;
}

export interface ToastStoreOptions {
  timeout?: number;
  limit?: number;
  clock?: ToastClock;
}

export const DEFAULT_TOAST_TIMEOUT = 5000;
export const DEFAULT_TOAST_LIMIT = 3;

/** Tests an element against ":focus-visible"; true when the engine cannot evaluate it, false for none. */
export function matchesFocusVisible(element: Element | null | undefined): boolean {
  if (!element) return false;
  try {
    return element.matches(":focus-visible");
  } catch {
    return true;
  }
}

function resolveOption<T, D, C>(option: PromiseOption<T, D, C> | undefined, value: T): ToastUpdateOptions<D, C> {
  if (option === undefined) return {};
  const resolved = typeof option === "function" ? option(value) : option;
  return typeof resolved === "string" ? { description: resolved } : resolved;
}

export class ToastStore<D = ThreadToastData, C = unknown> {
  state: ToastStoreState<D, C> = {
    toasts: [],
    hovering: false,
    focused: false,
    isWindowFocused: true,
    prevFocusElement: null,
    viewport: null,
  };
  /** Rendered roots by toast id; the viewport fills it and focus moves use it. */
  readonly elements = new Map<string, HTMLElement>();
  private readonly listeners = new Set<() => void>();
  private readonly timers = new Map<string, TimerRecord>();
  private paused = false;
  private counter = 0;
  private readonly timeout: number;
  private readonly limit: number;
  private readonly clock: ToastClock;

  constructor(options: ToastStoreOptions = {}) {
    this.timeout = options.timeout ?? DEFAULT_TOAST_TIMEOUT;
    this.limit = options.limit ?? DEFAULT_TOAST_LIMIT;
    this.clock = options.clock ?? systemToastClock;
  }

  connect(manager: ToastManager<D, C>): () => void {
    return manager.listen((event) => {
      if (event.action === "promise" && event.promise) {
        event.handBack(this.promiseToast(event.promise, event.options));
      } else if (event.action === "update" && event.id) {
        this.updateToast(event.id, event.options);
      } else if (event.action === "close") {
        this.closeToast(event.id);
      } else if (event.action === "add") {
        this.addToast(event.options);
      }
    });
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  get expanded(): boolean {
    return this.state.hovering || this.state.focused;
  }

  toast(id: string): StoredToast<D, C> | undefined {
    return this.state.toasts.find((toast) => toast.id === id);
  }

  addToast(options: ToastAddOptions<D, C> & { transitionStatus?: TransitionStatus }): string {
    let toasts = this.state.toasts;
    const existing = options.id ? toasts.find((toast) => toast.id === options.id) : undefined;
    if (existing) {
      if (existing.transitionStatus !== "ending") {
        const { id, transitionStatus: _status, ...updates } = options;
        this.updateToastInternal(id as string, updates, { resetTimer: true, markUpdated: true });
        return id as string;
      }
      // A toast still animating out gives way to a fresh one with its id; it never reports removal.
      this.cancelTimer(existing.id);
      toasts = toasts.filter((toast) => toast !== existing);
    }
    const id = options.id && options.id.length > 0 ? options.id : `toast-${++this.counter}`;
    const toast: StoredToast<D, C> = { ...options, id, updateKey: 0, transitionStatus: "starting", limited: false };
    this.setState({ toasts: this.withLimits([toast, ...toasts]) });
    const duration = toast.timeout ?? this.timeout;
    if (toast.type !== "loading" && duration > 0) this.scheduleTimer(id, duration);
    if (this.expanded || !this.state.isWindowFocused) this.pauseTimers();
    return id;
  }

  updateToast(id: string, updates: ToastUpdateOptions<D, C>): void {
    this.updateToastInternal(id, updates, { markUpdated: true });
  }

  updateToastInternal(
    id: string,
    updates: Partial<Omit<StoredToast<D, C>, "id">>,
    flags: { resetTimer?: boolean; markUpdated?: boolean } = {},
  ): void {
    const old = this.toast(id);
    // A closing toast ignores updates, so a late asynchronous one cannot hold back its exit.
    if (!old || old.transitionStatus === "ending") return;
    const next: StoredToast<D, C> = {
      ...old,
      ...updates,
      id,
      updateKey: flags.markUpdated ? old.updateKey + 1 : old.updateKey,
    };
    this.setState({ toasts: this.state.toasts.map((toast) => (toast === old ? next : toast)) });

    const oldDuration = old.timeout ?? this.timeout;
    const duration = next.timeout ?? this.timeout;
    const shouldHaveTimer = next.transitionStatus !== "ending" && next.type !== "loading" && duration > 0;
    const timer = this.timers.get(id);
    if (!shouldHaveTimer) {
      if (timer) this.cancelTimer(id);
      return;
    }
    const reschedule =
      !timer || oldDuration !== duration || "timeout" in updates || old.type === "loading" || flags.resetTimer;
    if (!reschedule) return;
    this.scheduleTimer(id, duration);
    if (this.expanded || !this.state.isWindowFocused) this.pauseTimers();
  }

  closeToast(id?: string): void {
    const before = this.state.toasts;
    const closing = id === undefined ? before : before.filter((toast) => toast.id === id);
    if (id !== undefined && closing.length === 0) return;
    if (id === undefined) {
      for (const timerId of [...this.timers.keys()]) this.cancelTimer(timerId);
    } else {
      this.cancelTimer(id);
    }
    const closingSet = new Set(closing);
    const toasts = this.withLimits(
      before.map((toast) =>
        closingSet.has(toast) ? { ...toast, transitionStatus: "ending" as const, height: 0 } : toast,
      ),
    );
    const reset = id === undefined || before.length === 1;
    this.setState(reset ? { toasts, hovering: false, focused: false } : { toasts });
    for (const toast of closing) if (toast.transitionStatus !== "ending") toast.onClose?.();
    this.moveFocusAfterClose(id, before);
  }

  removeToast(id: string, skipOnRemove = false): void {
    const toast = this.toast(id);
    if (!toast) return;
    if (!skipOnRemove) toast.onRemove?.();
    this.cancelTimer(id);
    const toasts = this.withLimits(this.state.toasts.filter((entry) => entry.id !== id));
    this.setState(toasts.length === 0 ? { toasts, hovering: false, focused: false } : { toasts });
  }

  promiseToast<T>(promise: Promise<T>, options: ToastPromiseOptions<T, D, C>): Promise<T> {
    const { id: _ignored, ...loading } = resolveOption(options.loading, undefined) as ToastAddOptions<D, C>;
    const id = this.addToast({ ...loading, type: "loading" });
    const chained = promise.then(
      (value) => {
        this.updateToast(id, { ...resolveOption(options.success, value), type: "success" });
        return value;
      },
      (reason: unknown) => {
        this.updateToast(id, { ...resolveOption(options.error, reason), type: "error" });
        throw reason;
      },
    );
    // The caller sees the rejection through the returned promise; the store itself never reports it.
    chained.catch(() => undefined);
    return chained;
  }

  pauseTimers(): void {
    if (this.paused) return;
    this.paused = true;
    const now = this.clock.now();
    for (const timer of this.timers.values()) {
      if (timer.handle === undefined) continue;
      this.clock.clearTimeout(timer.handle);
      timer.handle = undefined;
      // Reckoned from the full delay and the last start, never from the previous remainder.
      timer.remaining = Math.max(0, timer.delay - (now - timer.start));
    }
  }

  resumeTimers(): void {
    if (!this.paused) return;
    this.paused = false;
    for (const timer of this.timers.values()) {
      timer.remaining = timer.remaining > 0 ? timer.remaining : timer.delay;
      if (timer.handle !== undefined) this.clock.clearTimeout(timer.handle);
      timer.handle = this.clock.setTimeout(timer.callback, timer.remaining);
      timer.start = this.clock.now();
    }
  }

  setHovering(hovering: boolean): void {
    if (this.state.hovering !== hovering) this.setState({ hovering });
  }

  setFocused(focused: boolean): void {
    if (this.state.focused !== focused) this.setState({ focused });
  }

  setIsWindowFocused(isWindowFocused: boolean): void {
    if (this.state.isWindowFocused !== isWindowFocused) this.setState({ isWindowFocused });
  }

  setPrevFocusElement(prevFocusElement: HTMLElement | null): void {
    this.setState({ prevFocusElement });
  }

  setViewport(viewport: HTMLElement | null): void {
    this.state = { ...this.state, viewport };
  }

  restoreFocusToPrevElement(): void {
    this.state.prevFocusElement?.focus({ preventScroll: true });
  }

  handleDocumentPointerDown(event: PointerEvent): void {
    if (event.pointerType !== "touch") return;
    const target = event.target as Node | null;
    if (this.state.viewport && target && this.state.viewport.contains(target)) return;
    this.resumeTimers();
    this.setState({ hovering: false, focused: false });
  }

  dispose(): void {
    for (const id of [...this.timers.keys()]) this.cancelTimer(id);
  }

  /** The timer of a toast, for tests and diagnostics: time left as of the last pause, and whether it runs. */
  timerOf(id: string): { remaining: number; running: boolean; delay: number } | undefined {
    const timer = this.timers.get(id);
    return timer && { remaining: timer.remaining, running: timer.handle !== undefined, delay: timer.delay };
  }

  private setState(patch: Partial<ToastStoreState<D, C>>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  private withLimits(toasts: StoredToast<D, C>[]): StoredToast<D, C>[] {
    let live = 0;
    return toasts.map((toast) => {
      if (toast.transitionStatus === "ending") return toast;
      const limited = live++ >= this.limit;
      return toast.limited === limited ? toast : { ...toast, limited };
    });
  }

  private scheduleTimer(id: string, delay: number): void {
    this.cancelTimer(id);
    const timer: TimerRecord = {
      handle: undefined,
      start: 0,
      delay,
      remaining: delay,
      callback: () => {
        this.timers.delete(id);
        this.closeToast(id);
      },
    };
    if (!this.expanded && this.state.isWindowFocused) {
      timer.start = this.clock.now();
      timer.handle = this.clock.setTimeout(timer.callback, delay);
    }
    this.timers.set(id, timer);
  }

  private cancelTimer(id: string): void {
    const timer = this.timers.get(id);
    if (!timer) return;
    if (timer.handle !== undefined) this.clock.clearTimeout(timer.handle);
    this.timers.delete(id);
  }

  private moveFocusAfterClose(id: string | undefined, before: readonly StoredToast<D, C>[]): void {
    if (typeof document === "undefined") return;
    const viewport = this.state.viewport;
    const active = document.activeElement;
    if (!viewport || !active || !viewport.contains(active) || !matchesFocusVisible(active)) return;
    if (id === undefined) {
      this.restoreFocusToPrevElement();
      return;
    }
    const index = before.findIndex((toast) => toast.id === id);
    const live = (toast: StoredToast<D, C>) => this.toast(toast.id)?.transitionStatus !== "ending";
    const candidates = [...before.slice(index + 1), ...before.slice(0, index).reverse()];
    for (const toast of candidates) {
      const element = this.elements.get(toast.id);
      if (live(toast) && element) {
        element.focus({ preventScroll: true });
        return;
      }
    }
    this.restoreFocusToPrevElement();
  }
}

export interface ToastMetadata {
  domIndex: number;
  visibleIndex: number;
  offsetY: number;
}

export function toastMetadata(toasts: readonly StoredToast<unknown, unknown>[]): Map<string, ToastMetadata> {
  const metadata = new Map<string, ToastMetadata>();
  let live = 0;
  let offsetY = 0;
  toasts.forEach((toast, domIndex) => {
    const ending = toast.transitionStatus === "ending";
    metadata.set(toast.id, { domIndex, visibleIndex: ending ? -1 : live, offsetY });
    if (!ending) live += 1;
    offsetY += toast.height ?? 0;
  });
  return metadata;
}

export interface VisibleToastLayoutItem<T> {
  toast: T;
  visibleIndex: number;
  offsetY: number;
}

/**
 * Lays out the toasts that pass the thread filter. An ending toast keeps the slot it held (so its exit starts
 * there) while the live ones close the gap at once.
 */
export function buildVisibleToastLayout<T extends { transitionStatus?: TransitionStatus; height?: number }>(
  toasts: readonly T[],
): { frontmostHeight: number; items: VisibleToastLayoutItem<T>[] } {
  const heightOf = (toast: T) =>
    typeof toast.height === "number" && Number.isFinite(toast.height) && toast.height > 0 ? toast.height : 0;
  let fullIndex = 0;
  let fullOffset = 0;
  let liveIndex = 0;
  let liveOffset = 0;
  let frontmostHeight: number | undefined;
  const items: VisibleToastLayoutItem<T>[] = [];
  for (const toast of toasts) {
    const height = heightOf(toast);
    if (toast.transitionStatus === "ending") {
      items.push({ toast, visibleIndex: fullIndex, offsetY: fullOffset });
    } else {
      items.push({ toast, visibleIndex: liveIndex, offsetY: liveOffset });
      frontmostHeight ??= height;
      liveIndex += 1;
      liveOffset += height;
    }
    fullIndex += 1;
    fullOffset += height;
  }
  return { frontmostHeight: frontmostHeight ?? 0, items };
}

export function shouldHideCollapsedToastContent(visibleIndex: number, visibleCount: number): boolean {
  return visibleCount > 1 && visibleIndex > 0;
}

export function shouldRenderThreadScopedToast(
  data: Pick<ThreadToastData, "threadRef" | "threadId"> | undefined,
  activeThreadRef: ScopedThreadRef | null | undefined,
): boolean {
  if (data?.threadRef) {
    return (
      !!activeThreadRef &&
      activeThreadRef.environmentId === data.threadRef.environmentId &&
      activeThreadRef.threadId === data.threadRef.threadId
    );
  }
  if (data?.threadId) return activeThreadRef?.threadId === data.threadId;
  return true;
}

/** Add options for a toast whose buttons sit on their own row, right-aligned. */
export function stackedThreadToast<C = unknown>(options: {
  type: ToastType;
  title: ToastContent<C>;
  description?: ToastContent<C>;
  timeout?: number;
  priority?: "low" | "high";
  actionProps?: ToastButtonProps;
  actionVariant?: ToastButtonVariant;
  data?: Omit<ThreadToastData<C>, "actionLayout">;
}): ToastAddOptions<ThreadToastData<C>, C> {
  const result: ToastAddOptions<ThreadToastData<C>, C> = { type: options.type, title: options.title };
  if (options.description !== undefined) result.description = options.description;
  if (options.timeout !== undefined) result.timeout = options.timeout;
  if (options.priority !== undefined) result.priority = options.priority;
  if (options.actionProps !== undefined) result.actionProps = options.actionProps;
  result.data = {
    ...options.data,
    ...(options.actionVariant !== undefined ? { actionVariant: options.actionVariant } : {}),
    actionLayout: "stacked-end",
  };
  return result;
}
