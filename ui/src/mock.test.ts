import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fallbackCatalog } from './i18n';
import { mockCommand, mockEmit, mockListen, SCAN_TICK_MS, SCAN_TICKS } from './mock';
import { placeholderQrSvg } from './placeholderQr';
import { progressRecord } from './testing/records';
import type { ScanProgress } from './types';

const DEMO = 'C:\\Users\\Demo\\Documents\\WeChat Files';

describe('mockCommand', () => {
  it('answers bootstrap in the browser language with its built-in catalog', async () => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('zh-TW');
    const info = (await mockCommand('bootstrap')) as Record<string, unknown>;
    vi.restoreAllMocks();
    expect(info).toEqual({
      locale: 'zh-CN',
      catalog: fallbackCatalog('zh-CN'),
      locales: ['zh-CN', 'en-US'],
      productName: 'Tandrel',
      productUrl: 'https://tandrel.corvale.example',
      version: '0.1.0',
      platform: 'web-preview',
    });
  });

  it.each([
    [{ locale: 'zh-CN' }, 'zh-CN'],
    [{ locale: 'fr' }, 'en-US'],
    [{ locale: null }, 'en-US'],
    [{}, 'en-US'],
  ])('answers catalog_for_locale %j with the %s copy', async (args, locale) => {
    expect(await mockCommand('catalog_for_locale', args)).toBe(fallbackCatalog(locale));
  });

  it('detects the two sample forests', async () => {
    const result = (await mockCommand('detect_roots')) as { forests: { path: string; kind: string; accountCount: number; scanRoots: string[] }[] };
    expect(result.forests.map((forest) => [forest.path, forest.kind, forest.accountCount, forest.scanRoots.length])).toEqual([
      [DEMO, 'classic', 2, 3],
      ['C:\\Users\\Demo\\xwechat_files', 'weixin4', 1, 2],
    ]);
  });

  it('resolves a folder as it was given and remembers it for the next call without a path', async () => {
    expect(await mockCommand('resolve_folder', { path: 'C:\\Users\\Demo\\xwechat_files' })).toEqual({
      input: 'C:\\Users\\Demo\\xwechat_files',
      kind: 'weixin4',
      scanRoots: ['C:\\Users\\Demo\\xwechat_files\\wxid_a\\FileStorage\\File', 'C:\\Users\\Demo\\xwechat_files\\wxid_a\\FileStorage\\Image'],
      warnings: [],
    });
    const again = (await mockCommand('resolve_folder', {})) as { input: string };
    expect(again.input).toBe('C:\\Users\\Demo\\xwechat_files');
    expect(await mockCommand('pick_folder')).toBe(DEMO);
    const picked = (await mockCommand('resolve_folder', { path: null })) as { input: string; kind: string };
    expect(picked).toMatchObject({ input: DEMO, kind: 'classic' });
  });

  it('gives a fresh sample report on every call', async () => {
    const first = (await mockCommand('preview_report', { scanId: 99 })) as { groups: { paths: string[] }[] };
    first.groups[0].paths.length = 0;
    const second = (await mockCommand('preview_report', { scanId: 1 })) as Record<string, unknown> & {
      groups: { blake3: string; paths: string[] }[];
      crossVolume: { volumeKey: string }[];
    };
    expect(second.groups[0].paths).toHaveLength(4);
    expect(second).toMatchObject({ scanId: 1, filesScanned: 18420, duplicateGroups: 86, reclaimableBytes: 6871947673.6 });
    expect(second.groups.map((group) => group.blake3)).toEqual(['a1b2c3d4e5f60718aa99bbccddeeff0011223344', '0099aabbccddeeff1122334455667788']);
    expect(second.crossVolume.map((entry) => entry.volumeKey)).toEqual(['C, D']);
  });

  it.each([[{ scanId: 1 }], [{ scanId: 1, confirmed: false }], [{ scanId: 1, confirmed: null }]])(
    'refuses a link run that is not confirmed (%j)',
    async (args) => {
      await expect(mockCommand('confirm_hard_link', args)).rejects.toEqual({ code: 'needPreview', message: 'confirm required' });
    },
  );

  it('answers a confirmed link run with the sample summary', async () => {
    expect(await mockCommand('confirm_hard_link', { scanId: 1, confirmed: true })).toMatchObject({
      scanId: 1,
      groupsLinked: 86,
      opsOk: 312,
      opsFailed: 0,
      opsSkipped: 4,
      bytesReclaimed: 6871947673.6,
      errors: [],
      productUrl: 'https://tandrel.corvale.example',
      qrSvg: placeholderQrSvg(),
    });
  });

  it('rejects a name that is no page command as generic', async () => {
    await expect(mockCommand('delete_everything')).rejects.toEqual({
      code: 'generic',
      message: 'Unknown mock command delete_everything',
    });
  });
});

describe('the mock event bus', () => {
  it('calls each handler once, in order, with the record itself, until it is removed', async () => {
    const seen: string[] = [];
    const first = (payload: ScanProgress) => seen.push(`first ${payload.filesScanned}`);
    const second = (payload: ScanProgress) => seen.push(`second ${payload.filesScanned}`);
    const removeFirst = mockListen('bus-test', first);
    mockListen('bus-test', first);
    const removeSecond = mockListen('bus-test', second);
    mockEmit('bus-test', progressRecord({ filesScanned: 1 }));
    await removeFirst();
    mockEmit('bus-test', progressRecord({ filesScanned: 2 }));
    await removeSecond();
    await removeSecond();
    mockEmit('bus-test', progressRecord({ filesScanned: 3 }));
    mockEmit('nobody-listens', progressRecord());
    expect(seen).toEqual(['first 1', 'second 1', 'second 2']);
  });

  it('lets a handler remove itself while the others still hear the event', () => {
    const seen: string[] = [];
    const remove = mockListen('self-removal', () => {
      seen.push('leaving');
      void remove();
    });
    const stayRemove = mockListen('self-removal', () => seen.push('staying'));
    mockEmit('self-removal', progressRecord());
    mockEmit('self-removal', progressRecord());
    void stayRemove();
    expect(seen).toEqual(['leaving', 'staying', 'staying']);
  });
});

describe('the played scan', () => {
  let progress: ScanProgress[];
  let finished: ScanProgress[];
  let removers: Array<() => Promise<void>>;

  beforeEach(() => {
    vi.useFakeTimers();
    progress = [];
    finished = [];
    removers = [mockListen('scan-progress', (p) => progress.push(p)), mockListen('scan-finished', (p) => finished.push(p))];
  });

  afterEach(async () => {
    vi.runOnlyPendingTimers();
    vi.useRealTimers();
    await Promise.all(removers.map((remove) => remove()));
  });

  it('sends one record per tick, then one finished record with phase done', async () => {
    expect(await mockCommand('start_scan', { path: 'E:\\Chats' })).toBe(1);
    expect(progress).toHaveLength(0);
    vi.advanceTimersByTime(SCAN_TICK_MS - 1);
    expect(progress).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(progress).toHaveLength(1);
    vi.advanceTimersByTime(SCAN_TICK_MS * (SCAN_TICKS - 2));
    expect(finished).toHaveLength(0);
    vi.advanceTimersByTime(SCAN_TICK_MS);
    expect(progress).toHaveLength(18);
    expect(finished).toHaveLength(1);
    vi.advanceTimersByTime(SCAN_TICK_MS * 10);
    expect(progress).toHaveLength(18);

    expect(progress.map((record) => record.phase)).toEqual([
      ...Array(9).fill('walking'),
      ...Array(6).fill('hashing'),
      ...Array(3).fill('summarizing'),
    ]);
    expect(progress[0]).toEqual({
      scanId: 1,
      phase: 'walking',
      filesScanned: 1023,
      filesHashed: 118,
      filesSkipped: 2,
      bytesScanned: 2505397589,
      extraCopies: 17,
      reclaimableBytes: 381774871,
      currentPath: 'E:\\Chats\\wxid_a\\FileStorage\\File\\2024-02\\file-1.dat',
      error: null,
    });
    expect(progress[8].currentPath).toBe('E:\\Chats\\wxid_a\\FileStorage\\File\\2024-01\\file-9.dat');
    expect(progress[17]).toMatchObject({ filesScanned: 18420, extraCopies: 312, reclaimableBytes: 6871947674 });
    expect(finished[0]).toEqual({ ...progress[17], phase: 'done', currentPath: '' });
  });

  it('starts over from tick 1 when Start comes again during a played scan', async () => {
    await mockCommand('start_scan', { path: 'E:\\Chats' });
    vi.advanceTimersByTime(SCAN_TICK_MS * 5);
    await mockCommand('start_scan', {});
    vi.advanceTimersByTime(SCAN_TICK_MS);
    expect(progress.map((record) => record.currentPath.split('file-')[1])).toEqual([
      '1.dat',
      '2.dat',
      '3.dat',
      '4.dat',
      '5.dat',
      '1.dat',
    ]);
    vi.advanceTimersByTime(SCAN_TICK_MS * SCAN_TICKS);
    expect(finished).toHaveLength(1);
    expect(progress).toHaveLength(5 + 18);
  });
});

describe('placeholderQrSvg', () => {
  it('is the same 21 × 21 picture of 133 dark modules every time', () => {
    const svg = placeholderQrSvg();
    expect(placeholderQrSvg()).toBe(svg);
    const doc = new DOMParser().parseFromString(svg, 'image/svg+xml');
    const root = doc.documentElement;
    expect(root.namespaceURI).toBe('http://www.w3.org/2000/svg');
    expect([root.getAttribute('viewBox'), root.getAttribute('shape-rendering'), root.getAttribute('width')]).toEqual([
      '0 0 21 21',
      'crispEdges',
      null,
    ]);
    const rects = [...root.querySelectorAll('rect')];
    expect(rects).toHaveLength(133);
    const modules = rects.map((rect) => [Number(rect.getAttribute('x')), Number(rect.getAttribute('y'))]);
    const finder = modules.filter(([x, y]) => (x < 7 && y < 7) || (x >= 14 && y < 7) || (x < 7 && y >= 14));
    expect(finder).toHaveLength(99);
    // Row order, left to right within a row.
    const order = modules.map(([x, y]) => y * 21 + x);
    expect(order).toEqual([...order].sort((a, b) => a - b));
    // The ring inside a finder square is light, its centre dark.
    expect(modules).not.toContainEqual([1, 1]);
    expect(modules).toContainEqual([3, 3]);
    expect(rects.every((rect) => rect.getAttribute('fill') === '#1c1917' && rect.getAttribute('width') === '1')).toBe(true);
  });
});
