import { lookup } from './i18n';
import type { Catalog } from './types';

interface QrCardProps {
  qrSvg: string;
  productUrl: string;
  catalog: Catalog;
}

export function QrCard({ qrSvg, productUrl, catalog }: QrCardProps) {
  const caption = lookup(catalog, 'report.qrCaption');
  return (
    <div className="qr-card">
      {/* The SVG is drawn by the native side (or the preview placeholder), never by outside input. */}
      <div className="qr" role="img" aria-label={caption} dangerouslySetInnerHTML={{ __html: qrSvg }} />
      <a href={productUrl} target="_blank" rel="noreferrer">
        {caption}
      </a>
    </div>
  );
}
