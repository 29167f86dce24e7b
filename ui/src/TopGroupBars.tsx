import { formatBytes } from './format';
import { lookup } from './i18n';
import type { Catalog, DuplicateGroup } from './types';

const MAX_BARS = 6;

/** Each group's bar as a share of the largest shown, in per cent. */
export function barWidths(groups: readonly DuplicateGroup[]): number[] {
  const largest = Math.max(0, ...groups.map((group) => group.reclaimableBytes));
  const max = largest < 1 ? 1 : largest;
  return groups.map((group) => (group.reclaimableBytes / max) * 100);
}

interface TopGroupBarsProps {
  groups: DuplicateGroup[];
  catalog: Catalog;
}

export function TopGroupBars({ groups, catalog }: TopGroupBarsProps) {
  const shown = groups.slice(0, MAX_BARS);
  if (shown.length === 0) return <p className="muted">{lookup(catalog, 'empty.noGroups')}</p>;
  const widths = barWidths(shown);
  return (
    <div className="bars">
      {shown.map((group, index) => (
        <div className="bar-row" key={`${group.blake3}-${group.volumeKey}`}>
          <div className="bar-meta">
            <span>{`${group.copies} ${lookup(catalog, 'report.copies')}`}</span>
            <strong>{formatBytes(group.reclaimableBytes)}</strong>
          </div>
          <div className="bar-track">
            <div className="bar-fill" style={{ width: `${widths[index]}%` }} />
          </div>
        </div>
      ))}
    </div>
  );
}
