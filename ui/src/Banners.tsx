import { lookup } from './i18n';
import type { Catalog } from './types';

interface BannersProps {
  inDesktopShell: boolean;
  errorMessage: string | null;
  catalog: Catalog;
}

export function Banners({ inDesktopShell, errorMessage, catalog }: BannersProps) {
  return (
    <>
      {inDesktopShell ? null : <p className="banner info">{lookup(catalog, 'browser.previewNote')}</p>}
      {/* Nothing checks whether WeChat runs; this warning is the only guard. */}
      <aside className="banner warn">
        <strong>{lookup(catalog, 'warn.quitTitle')}</strong>
        <span>{lookup(catalog, 'warn.quitBody')}</span>
      </aside>
      {errorMessage ? <p className="banner error">{errorMessage}</p> : null}
    </>
  );
}
