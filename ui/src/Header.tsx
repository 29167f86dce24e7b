import { lookup } from './i18n';
import type { Catalog, Locale } from './types';

interface HeaderProps {
  locale: Locale;
  catalog: Catalog;
  onLanguage: (locale: Locale) => void;
}

export function Header({ locale, catalog, onLanguage }: HeaderProps) {
  return (
    <header className="top">
      <div>
        <p className="eyebrow">{lookup(catalog, 'app.version')}</p>
        <h1>{lookup(catalog, 'app.title')}</h1>
        <p className="tagline">{lookup(catalog, 'app.tagline')}</p>
      </div>
      <div className="lang">
        <button type="button" className={locale === 'zh-CN' ? 'active' : undefined} onClick={() => onLanguage('zh-CN')}>
          {lookup(catalog, 'app.langZh')}
        </button>
        <button type="button" className={locale === 'en-US' ? 'active' : undefined} onClick={() => onLanguage('en-US')}>
          {lookup(catalog, 'app.langEn')}
        </button>
      </div>
    </header>
  );
}
