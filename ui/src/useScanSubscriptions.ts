import { useEffect, useRef } from 'react';
import { onScanFinished, onScanProgress } from './commands';
import type { Catalog, ScanHandler, Unsubscribe } from './types';

/** One registered handler: it acts only while armed, and drop() removes it for good. */
interface Subscription {
  arm(): void;
  drop(): void;
}

async function subscribe(listen: (handler: ScanHandler) => Promise<Unsubscribe>, handler: ScanHandler) {
  let armed = false;
  const unsubscribe = await listen((payload) => {
    if (armed) handler(payload);
  });
  const subscription: Subscription = {
    arm: () => {
      armed = true;
    },
    drop: () => {
      armed = false;
      // Disarmed already: a failed unlisten leaves nothing that could act.
      unsubscribe().catch(() => undefined);
    },
  };
  return subscription;
}

/**
 * Keeps exactly one handler of each scan event acting. The handlers read the catalog of the
 * render that registered them, so every new catalog object renews both subscriptions: the new
 * ones are registered first and take over from the old ones in one step, so that no event falls
 * between them and none is acted on twice.
 */
export function useScanSubscriptions(
  catalog: Catalog,
  handleProgress: ScanHandler,
  handleFinished: ScanHandler,
  handleFailure: (error: unknown) => void,
): void {
  const acting = useRef<Subscription[]>([]);

  useEffect(() => {
    let superseded = false;
    const fresh: Subscription[] = [];
    // A registration that completes after a newer renewal began is dropped at once.
    const take = (subscription: Subscription) => (superseded ? subscription.drop() : fresh.push(subscription));
    (async () => {
      take(await subscribe(onScanProgress, handleProgress));
      if (superseded) return;
      take(await subscribe(onScanFinished, handleFinished));
      if (superseded) return;
      const old = acting.current;
      acting.current = fresh.splice(0);
      // Synchronous: an event delivery runs either before this step or after it.
      acting.current.forEach((subscription) => subscription.arm());
      old.forEach((subscription) => subscription.drop());
    })().catch((error: unknown) => {
      if (!superseded) handleFailure(error);
    });
    return () => {
      // The acting subscriptions stay until the next ones take over (or the page goes).
      superseded = true;
      fresh.splice(0).forEach((subscription) => subscription.drop());
    };
    // Renewed on a new catalog only: the handlers of one render all read that render's catalog.
  }, [catalog]);

  useEffect(
    () => () => {
      acting.current.splice(0).forEach((subscription) => subscription.drop());
    },
    [],
  );
}
