// Bringing the panel that answers a press into view, once, without fighting the user's own
// scrolling.
import { useEffect, useRef, useState, type MutableRefObject, type RefObject } from 'react';

/** The panels that answer a press: progress after Start, the report when it is ready or linked. */
export type RevealTarget = 'progress' | 'report';

/** For this long after the user's own scrolling input they still count as scrolling. */
export const USER_SCROLL_QUIET_MS = 1000;

const SCROLL_KEYS = new Set(['ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End', ' ']);

/** How each panel comes into view: the short progress panel whole, the long report from its top. */
const BLOCK: Record<RevealTarget, ScrollLogicalPosition> = { progress: 'nearest', report: 'start' };

/** When the user last scrolled by hand (wheel, touch, scroll keys), in performance.now() time. */
function useLastUserScroll(): MutableRefObject<number> {
  const last = useRef(-Infinity);
  useEffect(() => {
    const note = () => {
      last.current = performance.now();
    };
    const noteKey = (event: KeyboardEvent) => {
      // Space on a button presses it; it does not scroll.
      if (event.key === ' ' && event.target instanceof Element && event.target.closest('button')) return;
      if (SCROLL_KEYS.has(event.key)) note();
    };
    window.addEventListener('wheel', note, { passive: true });
    window.addEventListener('touchmove', note, { passive: true });
    window.addEventListener('keydown', noteKey);
    return () => {
      window.removeEventListener('wheel', note);
      window.removeEventListener('touchmove', note);
      window.removeEventListener('keydown', noteKey);
    };
  }, []);
  return last;
}

/**
 * request(target) asks for the target's panel to be brought into view as soon as it is on show
 * (at once, or with the render that shows it). Each request scrolls at most once, smoothly; none
 * does while the user is scrolling, and later renders never scroll again, so the view stays where
 * the user takes it.
 */
export function useReveal(panels: Record<RevealTarget, RefObject<HTMLElement>>) {
  const [pending, setPending] = useState<{ target: RevealTarget } | null>(null);
  const lastUserScroll = useLastUserScroll();

  useEffect(() => {
    if (pending === null) return;
    const element = panels[pending.target].current;
    if (element === null) return; // not on show yet: a later render brings it
    setPending(null);
    if (performance.now() - lastUserScroll.current < USER_SCROLL_QUIET_MS) return;
    element.scrollIntoView({ behavior: 'smooth', block: BLOCK[pending.target] });
  });

  return { request: (target: RevealTarget) => setPending({ target }) };
}
