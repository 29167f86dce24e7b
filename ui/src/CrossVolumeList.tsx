import { formatBytes } from './format';
import { lookup } from './i18n';
import type { Catalog, DuplicateGroup } from './types';

interface CrossVolumeListProps {
  entries: DuplicateGroup[];
  catalog: Catalog;
}

export function CrossVolumeList({ entries, catalog }: CrossVolumeListProps) {
  return (
    <div className="cross">
      <h3>{lookup(catalog, 'report.crossVolume')}</h3>
      <p className="muted">{lookup(catalog, 'report.crossVolumeHint')}</p>
      <ul>
        {entries.map((entry, index) => (
          <li key={`${entry.blake3}-${entry.volumeKey}-${index}`}>
            {`${formatBytes(entry.size)} · ${entry.copies} ${lookup(catalog, 'report.paths')} · ${entry.volumeKey}`}
          </li>
        ))}
      </ul>
    </div>
  );
}
