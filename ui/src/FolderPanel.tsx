import { ForestButton } from './ForestButton';
import { lookup } from './i18n';
import type { Catalog, DetectResult, ResolvedFolder, UiStage } from './types';

const MAX_LISTED_ROOTS = 8;

interface FolderPanelProps {
  detection: DetectResult | null;
  selectedFolder: ResolvedFolder | null;
  detecting: boolean;
  stage: UiStage;
  canStartScan: boolean;
  catalog: Catalog;
  onChooseFolder: () => void;
  onSelectForest: (path: string) => void;
  onStartScan: () => void;
  onNewScan: () => void;
}

export function FolderPanel(props: FolderPanelProps) {
  const { detection, selectedFolder, detecting, stage, canStartScan, catalog } = props;
  const t = (key: string) => lookup(catalog, key);
  const forests = detection?.forests ?? [];
  // Another folder cannot be chosen while a scan or a link run is under way: its result belongs
  // to the folder on show.
  const choiceLocked = stage === 'scanning' || stage === 'linking';
  return (
    <section className="panel">
      <div className="panel-head">
        <h2>{t('path.title')}</h2>
        <button type="button" className="ghost" disabled={choiceLocked} onClick={props.onChooseFolder}>
          {t('path.pick')}
        </button>
      </div>

      {detecting ? <p className="muted">{t('path.detecting')}</p> : null}
      {!detecting && detection !== null && forests.length === 0 && selectedFolder === null ? (
        <p className="muted">{t('path.notFound')}</p>
      ) : null}

      {forests.length > 0 ? (
        <ul className="forest-list">
          {forests.map((forest) => (
            <li key={forest.path}>
              <ForestButton
                forest={forest}
                active={selectedFolder !== null && selectedFolder.input === forest.path}
                disabled={choiceLocked}
                catalog={catalog}
                onSelect={props.onSelectForest}
              />
            </li>
          ))}
        </ul>
      ) : null}

      {selectedFolder ? (
        <div className="selected">
          <p>
            {`${t('path.selected')}: `}
            <code>{selectedFolder.input}</code>
          </p>
          <p>{`${t('path.scanRoots')} (${selectedFolder.scanRoots.length})`}</p>
          <ul className="roots">
            {selectedFolder.scanRoots.slice(0, MAX_LISTED_ROOTS).map((root, index) => (
              <li key={index}>{root}</li>
            ))}
          </ul>
        </div>
      ) : null}

      <div className="actions">
        <button type="button" className="primary" disabled={!canStartScan} onClick={props.onStartScan}>
          {t(stage === 'scanning' ? 'action.scanning' : 'action.startScan')}
        </button>
        {stage === 'preview' || stage === 'done' ? (
          <button type="button" className="ghost" onClick={props.onNewScan}>
            {t('report.newScan')}
          </button>
        ) : null}
      </div>
    </section>
  );
}
