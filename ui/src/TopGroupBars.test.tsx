import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { duplicateGroup } from './testing/records';
import { fallbackCatalog } from './i18n';
import { barWidths, TopGroupBars } from './TopGroupBars';

const en = fallbackCatalog('en-US');

function groupsFreeing(...bytes: number[]) {
  return bytes.map((reclaimableBytes, index) =>
    duplicateGroup({ blake3: `${index}`.padStart(64, 'f'), reclaimableBytes, copies: index + 2 }),
  );
}

describe('bar shares', () => {
  it.each([
    ['the largest gets a full bar, the others their share', [400, 100, 0], [100, 25, 0]],
    ['a largest below one byte divides by 1', [0.5, 0], [50, 0]],
    ['all zero gives no bars at all', [0, 0], [0, 0]],
  ])('%s', (_case, bytes, widths) => {
    expect(barWidths(groupsFreeing(...bytes))).toEqual(widths);
  });
});

describe('TopGroupBars', () => {
  it('shows the first six groups in report order with their widths', () => {
    const { container } = render(
      <TopGroupBars groups={groupsFreeing(1200, 600, 300, 300, 120, 60, 50, 40, 30, 20, 10, 5)} catalog={en} />,
    );
    const rows = [...container.querySelectorAll('.bar-row')];
    expect(rows).toHaveLength(6);
    const widths = rows.map((row) => (row.querySelector('.bar-fill') as HTMLElement).style.width);
    expect(widths).toEqual(['100%', '50%', '25%', '25%', '10%', '5%']);
    expect(rows[0].querySelector('.bar-meta')!.textContent).toBe('2 copies1.17 KB');
  });

  it('says there are no groups when the list is empty', () => {
    const { container } = render(<TopGroupBars groups={[]} catalog={en} />);
    expect(container.querySelector('.bars')).toBeNull();
    expect(container.querySelector('p.muted')!.textContent).toBe('No linkable duplicate groups.');
  });
});
