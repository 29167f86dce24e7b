import { forwardRef } from 'react';
import { CrossVolumeList } from './CrossVolumeList';
import { formatBytes, formatCount } from './format';
import { GroupCard } from './GroupCard';
import { lookup } from './i18n';
import { QrCard } from './QrCard';
import { SpaceDonut } from './SpaceDonut';
import { StatCard } from './StatCard';
import { TopGroupBars } from './TopGroupBars';
import type { Catalog, LinkSummary, PreviewReport } from './types';

interface ReportPanelProps {
  report: PreviewReport;
  summary: LinkSummary | null;
  catalog: Catalog;
  linking: boolean;
  onConfirm: () => void;
}

export const ReportPanel = forwardRef<HTMLElement, ReportPanelProps>(function ReportPanel(
  { report, summary, catalog, linking, onConfirm },
  ref,
) {
  const t = (key: string) => lookup(catalog, key);
  // After the link run the summary speaks for what was reclaimed; the rest stays the report's.
  const qrSource = summary ?? report;
  const reclaimedBytes = summary ? summary.bytesReclaimed : report.reclaimableBytes;
  const canConfirm = summary === null && report.groups.some((group) => group.linkable);
  return (
    <section className="panel report" ref={ref}>
      <div className="panel-head">
        <div>
          <h2>{t(summary ? 'report.doneTitle' : 'report.title')}</h2>
          <p className="muted">{t(summary ? 'report.confirmHint' : 'report.previewHint')}</p>
        </div>
        <QrCard qrSvg={qrSource.qrSvg} productUrl={qrSource.productUrl} catalog={catalog} />
      </div>

      <div className="stat-grid">
        <StatCard label={t('report.filesScanned')} value={formatCount(report.filesScanned)} />
        <StatCard label={t('report.duplicateGroups')} value={formatCount(report.duplicateGroups)} />
        <StatCard label={t('report.extraCopies')} value={formatCount(report.extraCopies)} />
        <StatCard
          label={t(summary ? 'report.reclaimed' : 'report.reclaimable')}
          value={formatBytes(reclaimedBytes)}
          accent
        />
      </div>

      {summary ? (
        <div className="stat-grid compact">
          <StatCard label={t('report.linkedGroups')} value={formatCount(summary.groupsLinked)} />
          <StatCard label={t('report.opsOk')} value={formatCount(summary.opsOk)} />
          <StatCard label={t('report.skipped')} value={formatCount(summary.opsSkipped)} />
          <StatCard label={t('report.failed')} value={formatCount(summary.opsFailed)} />
        </div>
      ) : null}

      <div className="report-split">
        <SpaceDonut
          uniqueBytes={report.uniqueBytes}
          reclaimableBytes={reclaimedBytes}
          notLinkableBytes={report.notLinkableBytes}
          catalog={catalog}
        />
        <div>
          <h3>{t('report.topGroups')}</h3>
          <TopGroupBars groups={report.groups} catalog={catalog} />
        </div>
      </div>

      {report.groups.length === 0 && summary === null ? <p className="empty">{t('report.empty')}</p> : null}

      {report.groups.length > 0 ? (
        <div className="group-list">
          {report.groups.map((group) => (
            <GroupCard key={`${group.blake3}-${group.volumeKey}`} group={group} catalog={catalog} />
          ))}
        </div>
      ) : null}

      {report.crossVolume.length > 0 ? <CrossVolumeList entries={report.crossVolume} catalog={catalog} /> : null}

      {canConfirm ? (
        <button type="button" className="primary" disabled={linking} onClick={onConfirm}>
          {t(linking ? 'report.linking' : 'report.confirm')}
        </button>
      ) : null}
    </section>
  );
});
