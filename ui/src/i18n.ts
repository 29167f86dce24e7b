// The page's text functions. The built-in catalogs are the same files the native side compiles in.
import enUS from '../../src/page_contract/catalogs/en-US.json';
import zhCN from '../../src/page_contract/catalogs/zh-CN.json';
import type { Catalog, Locale } from './types';

export const fallbackCatalogs: Readonly<Record<Locale, Catalog>> = {
  'zh-CN': zhCN,
  'en-US': enUS,
};

export function fallbackCatalog(locale: string): Catalog {
  return locale === 'zh-CN' ? fallbackCatalogs['zh-CN'] : fallbackCatalogs['en-US'];
}

// Own entries only, so that a key such as "constructor" never finds a prototype member.
function entry(catalog: unknown, key: string): string | undefined {
  if (catalog === null || typeof catalog !== 'object' || !Object.hasOwn(catalog, key)) {
    return undefined;
  }
  const text = (catalog as Record<string, unknown>)[key];
  return typeof text === 'string' ? text : undefined;
}

/** The catalog's text, else the built-in English text, else the key itself. */
export function lookup(catalog: Catalog | null | undefined, key: string): string {
  return entry(catalog, key) ?? entry(fallbackCatalogs['en-US'], key) ?? key;
}

export function browserLocale(): Locale {
  const language = typeof navigator !== 'undefined' && navigator.language ? navigator.language : 'en-US';
  return language.toLowerCase().startsWith('zh') ? 'zh-CN' : 'en-US';
}

function nonEmptyText(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

/** The banner text of a rejected command: a CommandError, a plain text, or anything else. */
export function errorText(error: unknown, catalog: Catalog): string {
  if (error !== null && typeof error === 'object') {
    const { code, message } = error as { code?: unknown; message?: unknown };
    if (nonEmptyText(code)) {
      const key = `error.${code}`;
      const text = lookup(catalog, key);
      if (text !== key) return text;
      return nonEmptyText(message) ? message : lookup(catalog, 'error.generic');
    }
  }
  // An empty text would leave the banner hidden and the failure unseen.
  if (nonEmptyText(error)) return error;
  return lookup(catalog, 'error.generic');
}
