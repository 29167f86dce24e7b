import { afterEach, describe, expect, it } from 'vitest';
import { hasDesktopBridge } from './bridge';
import {
  bootstrap,
  callCommand,
  catalogForLocale,
  confirmHardLink,
  detectRoots,
  onScanFinished,
  onScanProgress,
  pickFolder,
  previewReport,
  resolveFolder,
  startScan,
} from './commands';
import { mockEmit } from './mock';
import { FakeBridge, removeBridge } from './testing/fakeBridge';
import { progressRecord } from './testing/records';
import type { ScanProgress } from './types';

afterEach(() => {
  removeBridge();
});

describe('hasDesktopBridge', () => {
  it('is true only while the shell bridge object is present', () => {
    expect(hasDesktopBridge()).toBe(false);
    new FakeBridge().install();
    expect(hasDesktopBridge()).toBe(true);
    removeBridge();
    expect(hasDesktopBridge()).toBe(false);
  });
});

describe('the command wrappers', () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ['bootstrap', () => bootstrap(), 'bootstrap', {}],
    ['catalogForLocale', () => catalogForLocale('zh-CN'), 'catalog_for_locale', { locale: 'zh-CN' }],
    ['detectRoots', () => detectRoots(), 'detect_roots', {}],
    ['resolveFolder', () => resolveFolder('D:\\WeChat Files'), 'resolve_folder', { path: 'D:\\WeChat Files' }],
    ['pickFolder', () => pickFolder(), 'pick_folder', {}],
    ['startScan', () => startScan('\\\\?\\D:\\WeChat Files'), 'start_scan', { path: '\\\\?\\D:\\WeChat Files' }],
    ['previewReport', () => previewReport(12), 'preview_report', { scanId: 12 }],
    ['confirmHardLink', () => confirmHardLink(12, true), 'confirm_hard_link', { scanId: 12, confirmed: true }],
  ])('%s calls %s with exactly its argument keys', async (_wrapper, call, cmd, args) => {
    const bridge = new FakeBridge().on(cmd, () => 'answer').install();
    await expect(call()).resolves.toBe('answer');
    expect(bridge.calls).toEqual([{ cmd, args }]);
  });

  it.each([
    ['a CommandError object', { code: 'busy', message: 'another scan or link operation is already running' }],
    ['a plain text', 'invalid args `scanId` for command `preview_report`'],
  ])('passes %s rejection on unchanged', async (_kind, rejection) => {
    new FakeBridge()
      .on('preview_report', () => {
        throw rejection;
      })
      .install();
    await expect(previewReport(1)).rejects.toBe(rejection);
  });

  it('turns a bridge that throws into a rejected promise', async () => {
    const bridge = new FakeBridge().install();
    bridge.invoke = () => {
      throw new Error('bridge broke');
    };
    await expect(callCommand('bootstrap')).rejects.toThrow('bridge broke');
  });

  it('goes to the preview mock without the bridge', async () => {
    await expect(pickFolder()).resolves.toBe('C:\\Users\\Demo\\Documents\\WeChat Files');
    await expect(confirmHardLink(1, false)).rejects.toEqual({ code: 'needPreview', message: 'confirm required' });
  });
});

describe('scan event subscriptions through the bridge', () => {
  it('listen for any target, hand on the payload, and unlisten by the listener id', async () => {
    const bridge = new FakeBridge().install();
    const seen: ScanProgress[] = [];
    const unsubscribe = await onScanProgress((payload) => seen.push(payload));
    const [listen] = bridge.callsOf('event.listen');
    expect(listen.args).toEqual({ event: 'scan-progress', target: { kind: 'Any' }, handler: expect.any(Number) });

    const record = progressRecord({ filesScanned: 5 });
    bridge.emit('scan-progress', record);
    bridge.emit('scan-finished', progressRecord({ phase: 'done' }));
    expect(seen).toEqual([record]);

    await unsubscribe();
    const [unlisten] = bridge.callsOf('event.unlisten');
    expect(unlisten.args).toEqual({ event: 'scan-progress', eventId: expect.any(Number) });
    expect(bridge.listenerCount('scan-progress')).toBe(0);
  });

  it('stop a delivery that was already on its way when the subscription ended', async () => {
    const bridge = new FakeBridge().install();
    const seen: ScanProgress[] = [];
    const unsubscribe = await onScanFinished((payload) => seen.push(payload));
    const [callbackId] = bridge.callbackIdsOf('scan-finished');
    await unsubscribe();
    bridge.deliverTo(callbackId, { event: 'scan-finished', id: 1, payload: progressRecord() });
    expect(seen).toEqual([]);
  });

  it('use the mock bus without the bridge', async () => {
    const seen: ScanProgress[] = [];
    const unsubscribe = await onScanFinished((payload) => seen.push(payload));
    const record = progressRecord({ phase: 'done' });
    mockEmit('scan-finished', record);
    await unsubscribe();
    mockEmit('scan-finished', record);
    expect(seen).toEqual([record]);
  });
});
