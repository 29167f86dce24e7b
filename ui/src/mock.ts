// Preview mode: without the desktop shell the page answers its commands and events itself,
// with sample data, and plays a short scan. Nothing here touches the disk.
import { browserLocale, fallbackCatalog } from './i18n';
import { PRODUCT_URL } from './product';
import { DEMO_FOLDER, sampleForests, sampleReport, sampleSummary } from './sampleData';
import type { BootstrapInfo, CommandError, DetectResult, ResolvedFolder, ScanProgress } from './types';

type MockHandler = (payload: ScanProgress) => void;

const mockListeners = new Map<string, Set<MockHandler>>();
let mockFolder = DEMO_FOLDER;
let mockTimer: ReturnType<typeof setInterval> | null = null;

export const SCAN_TICK_MS = 90;
export const SCAN_TICKS = 18;

const SCAN_TOTALS = {
  filesScanned: 18420,
  filesHashed: 2116,
  filesSkipped: 38,
  bytesScanned: 45097156608,
  extraCopies: 312,
  reclaimableBytes: 6871947673.6,
} as const;

export function mockListen(eventName: string, handler: MockHandler): () => Promise<void> {
  let handlers = mockListeners.get(eventName);
  if (!handlers) {
    handlers = new Set();
    mockListeners.set(eventName, handlers);
  }
  handlers.add(handler);
  return async () => {
    mockListeners.get(eventName)?.delete(handler);
  };
}

export function mockEmit(eventName: string, payload: ScanProgress): void {
  const handlers = mockListeners.get(eventName);
  if (!handlers) return;
  // A copy: a handler may unsubscribe while the others are still to be called.
  for (const handler of [...handlers]) handler(payload);
}

function rejection(code: string, message: string): CommandError {
  return { code, message };
}

function textArgument(args: Record<string, unknown> | undefined, key: string): string | undefined {
  const value = args?.[key];
  return value === undefined || value === null ? undefined : String(value);
}

function playedRecord(tick: number): ScanProgress {
  const share = (total: number) => Math.round((total * tick) / SCAN_TICKS);
  return {
    scanId: 1,
    phase: tick < 10 ? 'walking' : tick < 16 ? 'hashing' : 'summarizing',
    filesScanned: share(SCAN_TOTALS.filesScanned),
    filesHashed: share(SCAN_TOTALS.filesHashed),
    filesSkipped: share(SCAN_TOTALS.filesSkipped),
    bytesScanned: share(SCAN_TOTALS.bytesScanned),
    extraCopies: share(SCAN_TOTALS.extraCopies),
    reclaimableBytes: share(SCAN_TOTALS.reclaimableBytes),
    currentPath: `${mockFolder}\\wxid_a\\FileStorage\\File\\2024-0${(tick % 9) + 1}\\file-${tick}.dat`,
    error: null,
  };
}

function stopPlayedScan(): void {
  if (mockTimer !== null) {
    clearInterval(mockTimer);
    mockTimer = null;
  }
}

function playScan(): void {
  // A new start abandons the scan being played, so two played scans never interleave.
  stopPlayedScan();
  let tick = 0;
  mockTimer = setInterval(() => {
    tick += 1;
    const record = playedRecord(tick);
    const last = tick >= SCAN_TICKS;
    if (last) stopPlayedScan();
    mockEmit('scan-progress', record);
    if (last) mockEmit('scan-finished', { ...record, phase: 'done', currentPath: '' });
  }, SCAN_TICK_MS);
}

function resolveMockFolder(path: string): ResolvedFolder {
  return {
    input: path,
    kind: path.toLowerCase().includes('xwechat') ? 'weixin4' : 'classic',
    scanRoots: [`${path}\\wxid_a\\FileStorage\\File`, `${path}\\wxid_a\\FileStorage\\Image`],
    warnings: [],
  };
}

function bootstrapInfo(): BootstrapInfo {
  const locale = browserLocale();
  return {
    locale,
    catalog: fallbackCatalog(locale),
    locales: ['zh-CN', 'en-US'],
    productName: 'Tandrel',
    productUrl: PRODUCT_URL,
    version: '0.1.0',
    platform: 'web-preview',
  };
}

function detectResult(): DetectResult {
  return { forests: sampleForests(), platform: 'web-preview', wechatWarning: true };
}

/** Answers the page commands like the native side would; rejects with a CommandError shape. */
export async function mockCommand(name: string, args?: Record<string, unknown>): Promise<unknown> {
  switch (name) {
    case 'bootstrap':
      return bootstrapInfo();
    case 'catalog_for_locale':
      return fallbackCatalog(textArgument(args, 'locale') ?? 'en-US');
    case 'detect_roots':
      return detectResult();
    case 'resolve_folder': {
      mockFolder = textArgument(args, 'path') ?? mockFolder;
      return resolveMockFolder(mockFolder);
    }
    case 'pick_folder':
      mockFolder = DEMO_FOLDER;
      return DEMO_FOLDER;
    case 'start_scan':
      mockFolder = textArgument(args, 'path') ?? mockFolder;
      playScan();
      return 1;
    case 'preview_report':
      return sampleReport();
    case 'confirm_hard_link': {
      const confirmed = args?.confirmed;
      if (confirmed === undefined || confirmed === null || confirmed === false) {
        throw rejection('needPreview', 'confirm required');
      }
      return sampleSummary();
    }
    default:
      throw rejection('generic', `Unknown mock command ${name}`);
  }
}
