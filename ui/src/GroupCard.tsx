import { formatBytes, shortHash, shortPath } from './format';
import { lookup } from './i18n';
import type { Catalog, DuplicateGroup } from './types';

const MAX_LISTED_PATHS = 4;

interface GroupCardProps {
  group: DuplicateGroup;
  catalog: Catalog;
}

export function GroupCard({ group, catalog }: GroupCardProps) {
  return (
    <article className="group-card">
      <header>
        <strong>{formatBytes(group.size)}</strong>
        <span>{`${group.copies} ${lookup(catalog, 'report.copies')} · ${shortHash(group.blake3)}`}</span>
        <em>{formatBytes(group.reclaimableBytes)}</em>
      </header>
      <p>{`${lookup(catalog, 'report.canonical')}: ${shortPath(group.canonicalPath)}`}</p>
      <ul>
        {group.paths.slice(0, MAX_LISTED_PATHS).map((path, index) => (
          <li key={index}>{shortPath(path)}</li>
        ))}
      </ul>
    </article>
  );
}
