// Short display texts for the values of the native records.
import { lookup } from './i18n';
import type { Catalog } from './types';

const BYTE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'] as const;

export function formatBytes(value: unknown): string {
  if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0) return '0 B';
  let n = value;
  let unit = 0;
  while (n >= 1024 && unit < BYTE_UNITS.length - 1) {
    n /= 1024;
    unit += 1;
  }
  // Decided before rounding, so 10 KiB less a byte stays at two decimals.
  const decimals = unit === 0 ? 0 : n >= 10 ? 1 : 2;
  return `${n.toFixed(decimals)} ${BYTE_UNITS[unit]}`;
}

/** Grouped by the browser's own default locale, not by the page's language. */
export function formatCount(value: number): string {
  return new Intl.NumberFormat().format(value);
}

export function shortHash(hash: string): string {
  return hash.length <= 14 ? hash : `${hash.slice(0, 10)}…`;
}

export function shortPath(path: string): string {
  const pieces = path.replace(/\\/g, '/').split('/').filter((piece) => piece !== '');
  return pieces.length <= 4 ? path : `…/${pieces.slice(-4).join('/')}`;
}

const KIND_KEYS: Readonly<Record<string, string>> = {
  classic: 'path.kindClassic',
  weixin4: 'path.kindWeixin',
  mixed: 'path.kindMixed',
};

export function kindLabel(kind: string, catalog: Catalog): string {
  const key = Object.hasOwn(KIND_KEYS, kind) ? KIND_KEYS[kind] : 'path.kindStorage';
  return lookup(catalog, key);
}
