import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { fallbackCatalog } from './i18n';
import { ProgressPanel, progressBarWidth } from './ProgressPanel';
import { progressRecord } from './testing/records';

const en = fallbackCatalog('en-US');

describe('ProgressPanel', () => {
  it.each([
    [0, '8%'],
    [1, '9%'],
    [89, '97%'],
    [90, '8%'],
    [1234, '72%'],
  ])('%s files scanned give a bar of %s', (filesScanned, width) => {
    expect(`${progressBarWidth(filesScanned)}%`).toBe(width);
    const { container } = render(<ProgressPanel progress={progressRecord({ filesScanned })} catalog={en} />);
    expect((container.querySelector('.progress-track > .progress-fill') as HTMLElement).style.width).toBe(width);
  });

  it.each([
    ['walking', 'Walking files'],
    ['hashing', 'Hashing duplicates'],
    ['summarizing', 'Building report'],
    ['done', 'Walking files'],
    ['Hashing', 'Walking files'],
  ])('phase %s reads %s', (phase, heading) => {
    const { container } = render(<ProgressPanel progress={progressRecord({ phase })} catalog={en} />);
    expect(container.querySelector('h2')!.textContent).toBe(heading);
  });

  it('shows the counters in order, the reclaimable bytes as the accent tile', () => {
    const record = progressRecord({
      filesScanned: 18420,
      filesHashed: 2116,
      filesSkipped: 38,
      bytesScanned: 99,
      extraCopies: 312,
      reclaimableBytes: 6871947673.6,
      currentPath: 'C:\\Users\\Demo\\WeChat Files\\wxid_a\\FileStorage\\File\\2024-01\\file-1.dat',
    });
    const { container } = render(<ProgressPanel progress={record} catalog={en} />);
    const tiles = [...container.querySelectorAll('.stat-grid > .stat')];
    expect(tiles.map((tile) => [tile.className, tile.textContent])).toEqual([
      ['stat', 'Files scanned18,420'],
      ['stat', 'Hashed2,116'],
      ['stat', 'Extra copies312'],
      ['stat accent', 'Reclaimable6.40 GB'],
    ]);
    expect(container.querySelector('.current')!.textContent).toBe(
      'Current: C:\\Users\\Demo\\WeChat Files\\wxid_a\\FileStorage\\File\\2024-01\\file-1.dat',
    );
  });

  it('leaves out the current-path line when the path is empty', () => {
    const { container } = render(<ProgressPanel progress={progressRecord({ currentPath: '' })} catalog={en} />);
    expect(container.querySelector('.current')).toBeNull();
  });
});
