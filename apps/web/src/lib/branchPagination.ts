// When the branch picker should fetch its next page.

export interface BranchPageResult {
  readonly waiting: boolean;
  readonly value?: unknown;
}

export const isPaginatedBranchesNextPagePending = (pages: ReadonlyArray<BranchPageResult>): boolean => {
  const last = pages[pages.length - 1];
  return pages.length > 1 && last !== undefined && last.waiting && last.value === undefined;
};

export const shouldLoadNextBranchPageAfterScroll = (
  previousScrollTop: number | null,
  scrollTop: number,
  scrollHeight: number,
  clientHeight: number,
  threshold = 96,
): boolean =>
  previousScrollTop !== null && scrollTop > previousScrollTop && scrollHeight - scrollTop - clientHeight <= threshold;
