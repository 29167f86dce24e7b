import { afterEach, describe, expect, it, vi } from 'vitest';
import { browserLocale, errorText, fallbackCatalog, fallbackCatalogs, lookup } from './i18n';

const en = fallbackCatalogs['en-US'];
const zh = fallbackCatalogs['zh-CN'];

describe('the built-in catalogs', () => {
  it('hold the same keys in both languages, none of them empty', () => {
    expect(Object.keys(en)).toHaveLength(74);
    expect(Object.keys(zh).sort()).toEqual(Object.keys(en).sort());
    for (const key of Object.keys(en)) {
      expect(en[key], key).not.toBe('');
      expect(zh[key], key).not.toBe('');
    }
  });

  it('name each language in its own words in both catalogs', () => {
    for (const catalog of [en, zh]) {
      expect(catalog['app.title']).toBe('Tandrel');
      expect(catalog['app.langZh']).toBe('中文');
      expect(catalog['app.langEn']).toBe('English');
    }
  });

  it('have a text for every code the command layer sends', () => {
    for (const code of ['permission', 'notWeChat', 'needPreview', 'platformLink', 'busy', 'locked', 'generic']) {
      expect(Object.hasOwn(en, `error.${code}`)).toBe(true);
      expect(Object.hasOwn(zh, `error.${code}`)).toBe(true);
    }
  });
});

describe('fallbackCatalog', () => {
  it.each([
    ['zh-CN', zh],
    ['en-US', en],
    ['zh', en],
    ['fr-FR', en],
    ['', en],
  ])('%j gives the matching copy', (locale, catalog) => {
    expect(fallbackCatalog(locale)).toBe(catalog);
  });
});

describe('lookup', () => {
  it.each([
    ['the catalog has the key', { 'report.title': '扫描预览' }, 'report.title', '扫描预览'],
    ['the catalog lacks the key', {}, 'report.title', 'Scan preview'],
    ['an empty text stays empty', { 'report.title': '' }, 'report.title', ''],
    ['a null entry counts as absent', { 'report.title': null }, 'report.title', 'Scan preview'],
    ['no catalog knows the key', {}, 'no.such', 'no.such'],
    ['a prototype member is no entry', {}, 'constructor', 'constructor'],
  ])('%s', (_case, catalog, key, text) => {
    expect(lookup(catalog as Record<string, string>, key)).toBe(text);
  });

  it('falls back to English for a catalog that is not an object', () => {
    expect(lookup(null, 'error.busy')).toBe(en['error.busy']);
  });
});

describe('browserLocale', () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it.each([
    ['zh-CN', 'zh-CN'],
    ['zh-TW', 'zh-CN'],
    ['ZH', 'zh-CN'],
    ['fr-FR', 'en-US'],
    ['en-GB', 'en-US'],
    ['', 'en-US'],
  ])('a browser language of %j gives %s', (language, locale) => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue(language);
    expect(browserLocale()).toBe(locale);
  });
});

describe('errorText', () => {
  it.each([
    ['a known code gives the catalog text', { code: 'permission', message: 'permission denied: C:\\x' }, zh, '没有权限'],
    ['busy gives the catalog text, not the engine message', { code: 'busy', message: 'another scan' }, en, en['error.busy']],
    ['an unknown code gives its message', { code: 'quota', message: 'disk quota exceeded' }, en, 'disk quota exceeded'],
    ['an unknown code without a message gives the generic text', { code: 'quota', message: '' }, en, 'Something went wrong'],
    ['a code that is not a text is no code', { code: 5, message: 'five' }, en, 'Something went wrong'],
    ['an empty code is no code', { code: '', message: 'nothing' }, en, 'Something went wrong'],
    ['a plain text is shown verbatim', 'missing required key path for command resolve_folder', zh, 'missing required key path for command resolve_folder'],
    ['an empty plain text still shows a text', '', en, 'Something went wrong'],
    ['an exception gives the generic text', new Error('boom'), zh, '出现错误'],
    ['nothing at all gives the generic text', undefined, en, 'Something went wrong'],
  ])('%s', (_case, error, catalog, text) => {
    expect(errorText(error, catalog)).toBe(text);
  });

  it('uses the English text of a code the given catalog lacks', () => {
    expect(errorText({ code: 'locked', message: 'file locked: x' }, {})).toBe('File is locked');
  });
});
