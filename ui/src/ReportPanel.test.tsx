import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { fallbackCatalog } from './i18n';
import { ReportPanel } from './ReportPanel';
import { duplicateGroup, linkSummary, previewReport } from './testing/records';
import type { LinkSummary, PreviewReport } from './types';

const en = fallbackCatalog('en-US');

function show(report: PreviewReport, options: { summary?: LinkSummary | null; linking?: boolean } = {}) {
  const onConfirm = vi.fn();
  const view = render(
    <ReportPanel
      report={report}
      summary={options.summary ?? null}
      catalog={en}
      linking={options.linking ?? false}
      onConfirm={onConfirm}
    />,
  );
  const texts = (selector: string) => [...view.container.querySelectorAll(selector)].map((node) => node.textContent);
  return { ...view, onConfirm, texts };
}

function manyGroups(count: number) {
  return Array.from({ length: count }, (_, index) =>
    duplicateGroup({ blake3: `${index}`.padStart(64, 'c'), reclaimableBytes: 1000 * (count - index) }),
  );
}

describe('ReportPanel in preview', () => {
  it('shows the report head, counters, charts, cards and an enabled confirm button', () => {
    const { container, texts, onConfirm } = show(previewReport({ filesScanned: 18420, duplicateGroups: 3, extraCopies: 4 }));
    expect(container.querySelector('section')!.className).toBe('panel report');
    expect(texts('.panel-head h2')).toEqual(['Scan preview']);
    expect(texts('.panel-head p.muted')).toEqual([en['report.previewHint']]);
    expect(texts('.stat-grid:not(.compact) .stat')).toEqual([
      'Files scanned18,420',
      'Duplicate groups3',
      'Extra copies4',
      'Reclaimable1.00 KB',
    ]);
    expect(container.querySelector('.stat-grid.compact')).toBeNull();
    expect(texts('.report-split h3')).toEqual(['Largest duplicate groups']);
    const confirm = screen.getByRole('button', { name: 'Confirm hard links' });
    expect(confirm.className).toBe('primary');
    expect(confirm.parentElement).toBe(container.querySelector('section.panel.report'));
    expect(container.querySelector('section.panel.report')!.lastElementChild).toBe(confirm);
    fireEvent.click(confirm);
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it('inserts the QR code as an SVG element and links the product page in a new window', () => {
    const { container } = show(previewReport());
    const qr = container.querySelector('.qr-card .qr')!;
    expect(qr.getAttribute('aria-label')).toBe('Product site (placeholder)');
    expect(qr.querySelector('svg > rect')).not.toBeNull();
    const link = container.querySelector('.qr-card a')!;
    expect([link.getAttribute('href'), link.getAttribute('target'), link.getAttribute('rel'), link.textContent]).toEqual([
      'https://tandrel.corvale.example',
      '_blank',
      'noreferrer',
      'Product site (placeholder)',
    ]);
  });

  it('leaves the QR box empty when the code could not be drawn, and keeps the link', () => {
    const { container } = show(previewReport({ qrSvg: '' }));
    expect(container.querySelector('.qr')!.childNodes).toHaveLength(0);
    expect(container.querySelector('.qr-card a')).not.toBeNull();
  });

  it('disables the confirm button while linking and says so', () => {
    const { onConfirm } = show(previewReport(), { linking: true });
    const button = screen.getByRole('button', { name: 'Creating hard links…' });
    expect(button).toHaveProperty('disabled', true);
    fireEvent.click(button);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('shows an empty report with the empty texts, no group list and no confirm button', () => {
    const { container, texts } = show(
      previewReport({ groups: [], duplicateGroups: 0, extraCopies: 0, reclaimableBytes: 0, uniqueBytes: 0 }),
    );
    expect(texts('.report-split p.muted')).toEqual(['No linkable duplicate groups.']);
    expect(texts('p.empty')).toEqual([en['report.empty']]);
    expect(container.querySelector('.group-list')).toBeNull();
    expect(screen.queryByRole('button')).toBeNull();
    expect(texts('.donut-label')).toEqual(['0 B']);
  });

  it('shows the cards and bars of groups that are all linked already, without a confirm button', () => {
    const groups = [duplicateGroup({ reclaimableBytes: 0, linkable: false, alreadyLinked: true })];
    const { container } = show(previewReport({ groups, reclaimableBytes: 0 }));
    expect(container.querySelectorAll('.group-card')).toHaveLength(1);
    expect(container.querySelectorAll('.bar-row')).toHaveLength(1);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('lists every group of a full report as a card and the largest six as bars', () => {
    const { container } = show(previewReport({ groups: manyGroups(12) }));
    expect(container.querySelectorAll('.group-list > article.group-card')).toHaveLength(12);
    expect(container.querySelectorAll('.bar-row')).toHaveLength(6);
  });

  it('lists four shortened paths of a card but counts all its copies', () => {
    const paths = [1, 2, 3, 4, 5].map((n) => `C:\\Users\\Demo\\WeChat Files\\wxid_a\\FileStorage\\File\\2024-0${n}\\a.zip`);
    const group = duplicateGroup({
      blake3: 'a1b2c3d4e5f60718aa99bbccddeeff0011223344',
      size: 50331648,
      copies: 5,
      reclaimableBytes: 4 * 50331648,
      paths,
      canonicalPath: paths[0],
    });
    const { container, texts } = show(previewReport({ groups: [group] }));
    const card = container.querySelector('.group-card')!;
    expect(card.querySelector('header')!.textContent).toBe('48.0 MB5 copies · a1b2c3d4e5…192.0 MB');
    expect(card.querySelector('p')!.textContent).toBe('Keep: …/FileStorage/File/2024-01/a.zip');
    expect(texts('.group-card li')).toEqual([1, 2, 3, 4].map((n) => `…/FileStorage/File/2024-0${n}/a.zip`));
  });

  it('keeps two groups of one hash on two volumes apart', () => {
    const hash = 'de'.repeat(32);
    const groups = [
      duplicateGroup({ blake3: hash, volumeKey: '0000AAAA', paths: ['/a/1', '/a/2'] }),
      duplicateGroup({ blake3: hash, volumeKey: '0000BBBB', paths: ['/b/1', '/b/2'] }),
    ];
    const { texts } = show(previewReport({ groups }));
    expect(texts('.group-card p')).toEqual(['Keep: /a/1', 'Keep: /b/1']);
  });

  it('lists the cross-volume entries with the volume keys as sent', () => {
    const crossVolume = [
      duplicateGroup({ blake3: 'ff00ee11dd22cc33', size: 220200960, copies: 2, volumeKey: 'C, D', linkable: false }),
      duplicateGroup({ size: 10, copies: 3, volumeKey: '1A2B3C4D, 5E6F7A8B', linkable: false }),
    ];
    const { texts } = show(previewReport({ crossVolume }));
    expect(texts('.cross h3')).toEqual(['Same content on different volumes']);
    expect(texts('.cross p.muted')).toEqual([en['report.crossVolumeHint']]);
    expect(texts('.cross li')).toEqual(['210.0 MB · 2 paths · C, D', '10 B · 3 paths · 1A2B3C4D, 5E6F7A8B']);
  });
});

describe('ReportPanel after the link run', () => {
  it('switches the head, QR source, accent card and donut to the summary and keeps the report counters', () => {
    const report = previewReport({ filesScanned: 500, duplicateGroups: 6, extraCopies: 9, reclaimableBytes: 9999999 });
    const summary = linkSummary({ groupsLinked: 5, opsOk: 8, opsSkipped: 1, opsFailed: 2, bytesReclaimed: 1234567 });
    const { container, texts } = show(report, { summary });
    expect(texts('.panel-head h2')).toEqual(['Linking finished']);
    expect(texts('.panel-head p.muted')).toEqual([en['report.confirmHint']]);
    expect(container.querySelector('.qr svg circle')).not.toBeNull();
    expect(texts('.stat-grid:not(.compact) .stat')).toEqual([
      'Files scanned500',
      'Duplicate groups6',
      'Extra copies9',
      'Space reclaimed1.18 MB',
    ]);
    expect(texts('.stat-grid.compact .stat')).toEqual(['Groups linked5', 'Links created8', 'Skipped1', 'Failed2']);
    expect(texts('.donut-label')).toEqual(['1.18 MB']);
    expect(texts('.donut-sub')).toEqual(['Reclaimable']);
    expect(texts('.legend li')[1]).toBe('Reclaimable copies1.18 MB');
    expect(texts('.bar-meta strong')).toEqual(['1.00 KB']);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('no longer shows the empty-report line', () => {
    const { container } = show(previewReport({ groups: [] }), { summary: linkSummary() });
    expect(container.querySelector('p.empty')).toBeNull();
  });
});
