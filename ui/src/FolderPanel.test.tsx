import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { FolderPanel } from './FolderPanel';
import { fallbackCatalog } from './i18n';
import { forest, resolvedFolder } from './testing/records';
import type { Catalog, DetectResult, ResolvedFolder, UiStage } from './types';

const en = fallbackCatalog('en-US');
const zh = fallbackCatalog('zh-CN');

interface PanelState {
  detection?: DetectResult | null;
  selectedFolder?: ResolvedFolder | null;
  detecting?: boolean;
  stage?: UiStage;
  canStartScan?: boolean;
  catalog?: Catalog;
}

function showPanel(state: PanelState = {}) {
  const actions = { choose: vi.fn(), select: vi.fn(), start: vi.fn(), newScan: vi.fn() };
  const view = render(
    <FolderPanel
      detection={state.detection ?? null}
      selectedFolder={state.selectedFolder ?? null}
      detecting={state.detecting ?? false}
      stage={state.stage ?? 'idle'}
      canStartScan={state.canStartScan ?? false}
      catalog={state.catalog ?? en}
      onChooseFolder={actions.choose}
      onSelectForest={actions.select}
      onStartScan={actions.start}
      onNewScan={actions.newScan}
    />,
  );
  return { ...view, actions };
}

const detected = (...forests: ReturnType<typeof forest>[]): DetectResult => ({
  forests,
  platform: 'windows',
  wechatWarning: true,
});

describe('FolderPanel', () => {
  it('says it is looking while detection runs, with no list and Start disabled', () => {
    const { container } = showPanel({ detecting: true });
    expect(screen.getByText('Looking for WeChat file storage…').className).toBe('muted');
    expect(container.querySelector('.forest-list')).toBeNull();
    expect(container.querySelector('.selected')).toBeNull();
    expect(screen.getByRole('button', { name: 'Start scan' })).toHaveProperty('disabled', true);
  });

  it('says nothing was found only when detection answered an empty list and no folder is chosen', () => {
    showPanel({ detection: detected() });
    expect(screen.queryByText(en['path.notFound'])).not.toBeNull();
    const later = showPanel({ detection: detected(), selectedFolder: resolvedFolder('D:\\chosen') });
    expect(later.container.querySelector('p.muted')).toBeNull();
    expect(later.container.querySelector('.selected')).not.toBeNull();
  });

  it('shows no not-found line when detection failed', () => {
    const { container } = showPanel({ detection: null });
    expect(container.querySelector('p.muted')).toBeNull();
  });

  it('lists the forests in order, marks the selected one and hands its path on', () => {
    const forests = [
      forest('C:\\Users\\Demo\\Documents\\WeChat Files', { kind: 'classic', accountCount: 2 }),
      forest('C:\\Users\\Demo\\xwechat_files', { kind: 'weixin4', accountCount: 0 }),
    ];
    const { container, actions } = showPanel({
      detection: detected(...forests),
      selectedFolder: resolvedFolder('C:\\Users\\Demo\\xwechat_files'),
    });
    const buttons = [...container.querySelectorAll('.forest-list > li > button')];
    expect(buttons.map((button) => button.className)).toEqual(['forest', 'forest active']);
    expect(buttons.map((button) => [...button.children].map((line) => `${line.tagName}:${line.textContent}`))).toEqual([
      ['SPAN:WeChat 3.x (WeChat Files)', 'STRONG:C:\\Users\\Demo\\Documents\\WeChat Files', 'EM:Detected · 2 accounts'],
      ['SPAN:WeChat 4.x (xwechat_files)', 'STRONG:C:\\Users\\Demo\\xwechat_files', 'EM:Detected · 0 accounts'],
    ]);
    fireEvent.click(buttons[0]);
    expect(actions.select).toHaveBeenCalledWith('C:\\Users\\Demo\\Documents\\WeChat Files');
  });

  it('reads the account line in Chinese with the measure word', () => {
    const { container } = showPanel({ detection: detected(forest('/w', { accountCount: 2 })), catalog: zh });
    expect(container.querySelector('.forest em')!.textContent).toBe('已检测到 · 2 个账号');
  });

  it('counts all scan roots but lists the first eight', () => {
    const roots = Array.from({ length: 11 }, (_, index) => `D:\\WeChat Files\\wxid_${index}\\FileStorage\\File`);
    const { container } = showPanel({ selectedFolder: resolvedFolder('D:\\WeChat Files', roots) });
    const lines = [...container.querySelectorAll('.selected > p')].map((line) => line.textContent);
    expect(lines).toEqual(['Selected: D:\\WeChat Files', 'Will scan (11)']);
    expect(container.querySelector('.selected code')!.textContent).toBe('D:\\WeChat Files');
    expect([...container.querySelectorAll('ul.roots li')].map((item) => item.textContent)).toEqual(roots.slice(0, 8));
  });

  it.each<[UiStage, boolean, string, boolean]>([
    ['idle', true, 'Start scan', false],
    ['scanning', false, 'Scanning…', false],
    ['preview', true, 'Start scan', true],
    ['linking', false, 'Start scan', false],
    ['done', true, 'Start scan', true],
  ])('in stage %s: Start enabled %s, reads %s, new-scan button %s', (stage, canStartScan, label, newScan) => {
    const { actions } = showPanel({ stage, canStartScan, selectedFolder: resolvedFolder('/w') });
    const start = screen.getByRole('button', { name: label });
    expect(start).toHaveProperty('disabled', !canStartScan);
    expect(screen.queryByRole('button', { name: 'Scan another folder' }) !== null).toBe(newScan);
    fireEvent.click(start);
    expect(actions.start).toHaveBeenCalledTimes(canStartScan ? 1 : 0);
  });

  it.each<[UiStage, boolean]>([
    ['idle', false],
    ['scanning', true],
    ['preview', false],
    ['linking', true],
    ['done', false],
  ])('in stage %s: the folder choice is locked %s', (stage, locked) => {
    const { container, actions } = showPanel({
      stage,
      detection: detected(forest('C:\\a'), forest('C:\\b')),
      selectedFolder: resolvedFolder('C:\\a'),
    });
    const choices = [screen.getByRole('button', { name: 'Choose folder' }), ...container.querySelectorAll('.forest')];
    expect(choices.map((button) => (button as HTMLButtonElement).disabled)).toEqual([locked, locked, locked]);
    choices.forEach((button) => fireEvent.click(button));
    expect(actions.choose).toHaveBeenCalledTimes(locked ? 0 : 1);
    expect(actions.select).toHaveBeenCalledTimes(locked ? 0 : 2);
  });
});
