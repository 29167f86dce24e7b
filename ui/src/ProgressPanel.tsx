import { forwardRef } from 'react';
import { formatBytes, formatCount } from './format';
import { lookup } from './i18n';
import { StatCard } from './StatCard';
import type { Catalog, ScanProgress } from './types';

/** The engine sends no total, so the bar only moves: one per cent per file, repeating every 90. */
export function progressBarWidth(filesScanned: number): number {
  return Math.min(100, 8 + (filesScanned % 90));
}

function phaseKey(phase: string): string {
  if (phase === 'hashing') return 'progress.phaseHash';
  if (phase === 'summarizing') return 'progress.phaseSum';
  return 'progress.phaseWalk';
}

interface ProgressPanelProps {
  progress: ScanProgress;
  catalog: Catalog;
}

export const ProgressPanel = forwardRef<HTMLElement, ProgressPanelProps>(function ProgressPanel(
  { progress, catalog },
  ref,
) {
  const t = (key: string) => lookup(catalog, key);
  return (
    <section className="panel" ref={ref}>
      <h2>{t(phaseKey(progress.phase))}</h2>
      <div className="stat-grid">
        <StatCard label={t('progress.filesScanned')} value={formatCount(progress.filesScanned)} />
        <StatCard label={t('progress.hashed')} value={formatCount(progress.filesHashed)} />
        <StatCard label={t('progress.duplicates')} value={formatCount(progress.extraCopies)} />
        <StatCard label={t('progress.reclaimable')} value={formatBytes(progress.reclaimableBytes)} accent />
      </div>
      <div className="progress-track">
        <div className="progress-fill" style={{ width: `${progressBarWidth(progress.filesScanned)}%` }} />
      </div>
      {progress.currentPath ? <p className="current">{`${t('progress.current')}: ${progress.currentPath}`}</p> : null}
    </section>
  );
});
