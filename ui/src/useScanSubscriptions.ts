import { useEffect } from 'react';
import { onScanFinished, onScanProgress } from './commands';
import type { Catalog, ScanHandler, Unsubscribe } from './types';

/**
 * Keeps exactly one handler of each scan event subscribed. The handlers read the catalog of the
 * render that registered them, so every new catalog object renews both subscriptions.
 */
export function useScanSubscriptions(
  catalog: Catalog,
  handleProgress: ScanHandler,
  handleFinished: ScanHandler,
  handleFailure: (error: unknown) => void,
): void {
  useEffect(() => {
    let ended = false;
    const held: Unsubscribe[] = [];
    const remove = (unsubscribe: Unsubscribe) => {
      // The callback is already disarmed; a failed unlisten leaves nothing that could fire.
      unsubscribe().catch(() => undefined);
    };
    // A registration that completes after the renewal began is removed at once.
    const keep = (unsubscribe: Unsubscribe) => (ended ? remove(unsubscribe) : held.push(unsubscribe));
    (async () => {
      keep(await onScanProgress(handleProgress));
      if (ended) return;
      keep(await onScanFinished(handleFinished));
    })().catch((error: unknown) => {
      if (!ended) handleFailure(error);
    });
    return () => {
      ended = true;
      held.splice(0).forEach(remove);
    };
    // Renewed on a new catalog only: the handlers of one render all read that render's catalog.
  }, [catalog]);
}
