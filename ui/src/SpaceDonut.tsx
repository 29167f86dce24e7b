import { DONUT_RADIUS, donutDashes } from './donut';
import { formatBytes } from './format';
import { lookup } from './i18n';
import type { Catalog } from './types';

interface SpaceDonutProps {
  uniqueBytes: number;
  reclaimableBytes: number;
  notLinkableBytes: number;
  catalog: Catalog;
}

const TRACK_COLOUR = '#efe8dc';
const RING_WIDTH = 16;

export function SpaceDonut({ uniqueBytes, reclaimableBytes, notLinkableBytes, catalog }: SpaceDonutProps) {
  const segments = [
    { key: 'unique', label: 'chart.unique', value: uniqueBytes, colour: '#1f6f66' },
    { key: 'duplicate', label: 'chart.duplicate', value: reclaimableBytes, colour: '#c2782a' },
    { key: 'cross-volume', label: 'chart.crossVolume', value: notLinkableBytes, colour: '#8a8378' },
  ];
  const dashes = donutDashes(segments.map((segment) => segment.value));
  return (
    <div className="chart-block">
      <svg viewBox="0 0 120 120" className="donut" aria-hidden="true">
        <circle cx="60" cy="60" r={DONUT_RADIUS} fill="none" stroke={TRACK_COLOUR} strokeWidth={RING_WIDTH} />
        {segments.map((segment, index) => (
          <circle
            key={segment.key}
            cx="60"
            cy="60"
            r={DONUT_RADIUS}
            fill="none"
            stroke={segment.colour}
            strokeWidth={RING_WIDTH}
            strokeLinecap="butt"
            strokeDasharray={dashes[index].dashArray}
            strokeDashoffset={dashes[index].dashOffset}
            transform="rotate(-90 60 60)"
          />
        ))}
        <text x="60" y="56" textAnchor="middle" className="donut-label">
          {formatBytes(reclaimableBytes)}
        </text>
        <text x="60" y="72" textAnchor="middle" className="donut-sub">
          {lookup(catalog, 'report.reclaimable')}
        </text>
      </svg>
      <ul className="legend">
        {segments.map((segment) => (
          <li key={segment.key}>
            <span className="swatch" style={{ background: segment.colour }} />
            <span>{lookup(catalog, segment.label)}</span>
            <strong>{formatBytes(segment.value)}</strong>
          </li>
        ))}
      </ul>
    </div>
  );
}
