// The page's way to the native side: one call per command, and the two scan events. Inside the
// desktop shell they go through its bridge, in a plain browser to the preview mock.
import { bridgeInvoke, bridgeListen, hasDesktopBridge } from './bridge';
import { mockCommand, mockListen } from './mock';
import type {
  BootstrapInfo,
  Catalog,
  DetectResult,
  LinkSummary,
  PreviewReport,
  ResolvedFolder,
  ScanEventName,
  ScanHandler,
  Unsubscribe,
} from './types';

// Async, so that a bridge that throws instead of rejecting still gives a rejected promise.
export async function callCommand<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const answer = hasDesktopBridge() ? bridgeInvoke(name, args) : mockCommand(name, args);
  return (await answer) as T;
}

export const bootstrap = () => callCommand<BootstrapInfo>('bootstrap');
export const catalogForLocale = (locale: string) => callCommand<Catalog>('catalog_for_locale', { locale });
export const detectRoots = () => callCommand<DetectResult>('detect_roots');
export const resolveFolder = (path: string) => callCommand<ResolvedFolder>('resolve_folder', { path });
export const pickFolder = () => callCommand<string | null>('pick_folder');
export const startScan = (path: string) => callCommand<number>('start_scan', { path });
export const previewReport = (scanId: number) => callCommand<PreviewReport>('preview_report', { scanId });
export const confirmHardLink = (scanId: number, confirmed: boolean) =>
  callCommand<LinkSummary>('confirm_hard_link', { scanId, confirmed });

async function listen(event: ScanEventName, handler: ScanHandler): Promise<Unsubscribe> {
  if (hasDesktopBridge()) return bridgeListen(event, handler);
  return mockListen(event, handler);
}

export const onScanProgress = (handler: ScanHandler) => listen('scan-progress', handler);
export const onScanFinished = (handler: ScanHandler) => listen('scan-finished', handler);
