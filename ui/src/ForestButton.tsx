import { kindLabel } from './format';
import { lookup } from './i18n';
import type { Catalog, Forest } from './types';

interface ForestButtonProps {
  forest: Forest;
  active: boolean;
  disabled: boolean;
  catalog: Catalog;
  onSelect: (path: string) => void;
}

export function ForestButton({ forest, active, disabled, catalog, onSelect }: ForestButtonProps) {
  return (
    <button
      type="button"
      className={active ? 'forest active' : 'forest'}
      disabled={disabled}
      onClick={() => onSelect(forest.path)}
    >
      <span className="kind">{kindLabel(forest.kind, catalog)}</span>
      <strong>{forest.path}</strong>
      <em>{`${lookup(catalog, 'path.detected')} · ${forest.accountCount} ${lookup(catalog, 'path.accounts')}`}</em>
    </button>
  );
}
