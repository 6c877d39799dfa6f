// Which rows of a long list are on screen: the list's scroll box reports its offset and height,
// and only the rows in view (plus a few either side) are built; spacers (marked "data-spacer")
// of the measured row height stand in for the others, so the scroll bar stays as for the whole
// list.

import { useCallback, useLayoutEffect, useState } from "react";

/** Rows built beyond each edge of the view, so a short scroll shows no gap. */
const OVERSCAN = 6;
/** Rows assumed in view while the box has no height yet (before layout). */
const UNMEASURED_ROWS = 40;

export interface RowWindow {
  /** Attach to the element that scrolls. */
  readonly scrollBox: (element: HTMLElement | null) => void;
  /** Attach to the element holding the rows: its first row's height becomes the row height. */
  readonly rowsBox: (element: HTMLElement | null) => void;
  /** The built rows are [start, end). */
  readonly start: number;
  readonly end: number;
  /** Heights of the spacers before and after the built rows, in px. */
  readonly before: number;
  readonly after: number;
  /** Scrolls so that row `index` stands in the middle of the view. */
  readonly scrollTo: (index: number) => void;
}

export function useRowWindow(count: number, estimatedRowHeight: number): RowWindow {
  const [box, setBox] = useState<HTMLElement | null>(null);
  const [view, setView] = useState({ top: 0, height: 0 });
  const [rowHeight, setRowHeight] = useState(estimatedRowHeight);

  useLayoutEffect(() => {
    if (!box) return;
    const read = () =>
      setView((v) =>
        v.top === box.scrollTop && v.height === box.clientHeight
          ? v
          : { top: box.scrollTop, height: box.clientHeight },
      );
    read();
    box.addEventListener("scroll", read, { passive: true });
    const resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(read);
    resize?.observe(box);
    return () => {
      box.removeEventListener("scroll", read);
      resize?.disconnect();
    };
  }, [box]);

  const rowsBox = useCallback((rows: HTMLElement | null) => {
    const row = rows?.querySelector(":scope > :not([data-spacer])");
    const height = row?.getBoundingClientRect().height ?? 0;
    if (height > 0) setRowHeight((h) => (Math.abs(h - height) < 0.5 ? h : height));
  }, []);

  const viewHeight = view.height > 0 ? view.height : UNMEASURED_ROWS * rowHeight;
  const end = Math.min(count, Math.ceil((view.top + viewHeight) / rowHeight) + OVERSCAN);
  const start = Math.min(end, Math.max(0, Math.floor(view.top / rowHeight) - OVERSCAN));

  const scrollTo = useCallback(
    (index: number) => {
      const top = Math.max(0, index * rowHeight - (viewHeight - rowHeight) / 2);
      if (box) box.scrollTop = top;
      setView((v) => ({ ...v, top }));
    },
    [box, rowHeight, viewHeight],
  );

  return {
    scrollBox: setBox,
    rowsBox,
    start,
    end,
    before: start * rowHeight,
    after: (count - end) * rowHeight,
    scrollTo,
  };
}
