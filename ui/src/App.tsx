import { useEffect, useRef, useState } from 'react';
import { Banners } from './Banners';
import { hasDesktopBridge } from './bridge';
import {
  bootstrap,
  catalogForLocale,
  confirmHardLink,
  detectRoots,
  pickFolder,
  previewReport,
  resolveFolder,
  startScan,
} from './commands';
import { FolderPanel } from './FolderPanel';
import { Header } from './Header';
import { browserLocale, errorText, fallbackCatalog, lookup } from './i18n';
import { ProgressPanel } from './ProgressPanel';
import { ReportPanel } from './ReportPanel';
import { useReveal } from './reveal';
import type {
  Catalog,
  DetectResult,
  LinkSummary,
  Locale,
  PreviewReport,
  ResolvedFolder,
  ScanProgress,
  UiStage,
} from './types';
import { useScanSubscriptions } from './useScanSubscriptions';

export function App() {
  const [locale, setLocale] = useState<Locale>(browserLocale);
  const [catalog, setCatalog] = useState<Catalog>(() => fallbackCatalog(locale));
  const [stage, setStageState] = useState<UiStage>('idle');
  const [detection, setDetection] = useState<DetectResult | null>(null);
  const [selectedFolder, setSelectedFolderState] = useState<ResolvedFolder | null>(null);
  const [progress, setProgress] = useState<ScanProgress | null>(null);
  const [report, setReport] = useState<PreviewReport | null>(null);
  const [summary, setSummary] = useState<LinkSummary | null>(null);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [detecting, setDetecting] = useState(true);

  // Taken at the first render only: the shell injects its bridge before any script runs.
  const firstRender = useRef<{ inDesktopShell: boolean; startLocale: Locale } | null>(null);
  if (firstRender.current === null) firstRender.current = { inDesktopShell: hasDesktopBridge(), startLocale: locale };
  const { inDesktopShell, startLocale } = firstRender.current;

  // The stage and the folder as the latest handler left them, for answers that arrive after other
  // presses (the event handlers keep the render of their catalog).
  const stageNow = useRef<UiStage>('idle');
  const selectedNow = useRef<ResolvedFolder | null>(null);
  function setStage(next: UiStage) {
    stageNow.current = next;
    setStageState(next);
  }
  function setSelectedFolder(folder: ResolvedFolder) {
    selectedNow.current = folder;
    setSelectedFolderState(folder);
  }
  const operationRunning = (current: UiStage) => current === 'scanning' || current === 'linking';

  const canStartScan = selectedFolder !== null && selectedFolder.scanRoots.length > 0 && !operationRunning(stage);

  const progressPanel = useRef<HTMLElement>(null);
  const reportPanel = useRef<HTMLElement>(null);
  const reveal = useReveal({ progress: progressPanel, report: reportPanel });

  useEffect(() => {
    document.documentElement.lang = locale;
    document.title = lookup(catalog, 'app.title');
  }, [locale, catalog]);

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const info = await bootstrap();
        if (!live) return;
        setLocale(info.locale);
        setCatalog(info.catalog);
        const detected = await detectRoots();
        if (!live) return;
        setDetection(detected);
        const first = detected.forests?.[0];
        if (first) {
          const folder = await resolveFolder(first.path);
          if (!live) return;
          // A folder chosen meanwhile, or one a report came with, stays.
          if (selectedNow.current === null) setSelectedFolder(folder);
        }
      } catch (error) {
        // The catalog bootstrap answered may itself be what failed to arrive.
        if (live) setErrorMessage(errorText(error, fallbackCatalog(startLocale)));
      } finally {
        if (live) setDetecting(false);
      }
    })();
    return () => {
      live = false;
    };
  }, [startLocale]);

  // The scans whose end the page has acted on: a repeated "scan-finished" of one is ignored. A
  // scan that reports progress again runs anew (preview mode plays every scan under one id).
  const finishedScans = useRef(new Set<number>());

  function handleScanProgress(payload: ScanProgress) {
    finishedScans.current.delete(payload.scanId);
    setProgress(payload);
  }

  function handleScanFinished(payload: ScanProgress) {
    if (finishedScans.current.has(payload.scanId)) return;
    finishedScans.current.add(payload.scanId);
    setProgress(payload);
    if (payload.phase === 'failed') {
      setStage('idle');
      // The engine's own message, shown as it is.
      setErrorMessage(
        typeof payload.error === 'string' && payload.error !== '' ? payload.error : lookup(catalog, 'error.scanFailed'),
      );
      return;
    }
    previewReport(payload.scanId).then(
      async (answer) => {
        setSelectedFolder(await folderOfReport(answer));
        setReport(answer);
        setStage('preview');
        reveal.request('report');
      },
      (error: unknown) => {
        setStage('idle');
        setErrorMessage(errorText(error, catalog));
      },
    );
  }

  /**
   * The folder a report was made from, to show it with: the selected one, or (for a scan that this
   * page did not start, such as one still running when the page was loaded again) its own.
   */
  async function folderOfReport(answer: PreviewReport): Promise<ResolvedFolder> {
    const selected = selectedNow.current;
    if (selected !== null && selected.input === answer.rootPath) return selected;
    try {
      return await resolveFolder(answer.rootPath);
    } catch (error) {
      // The report still shows, under its folder's text, with nothing to scan there.
      setErrorMessage(errorText(error, catalog));
      return { input: answer.rootPath, kind: '', scanRoots: [], warnings: [] };
    }
  }

  useScanSubscriptions(catalog, handleScanProgress, handleScanFinished, (error) =>
    setErrorMessage(errorText(error, catalog)),
  );

  function handleLanguage(next: Locale) {
    setLocale(next);
    catalogForLocale(next).then(
      (answer) => setCatalog(answer),
      () => setCatalog(fallbackCatalog(next)),
    );
  }

  function showFolder(folder: ResolvedFolder) {
    // A scan or a link run started since the choice was made keeps its folder.
    if (operationRunning(stageNow.current)) return;
    setSelectedFolder(folder);
    setReport(null);
    setSummary(null);
    setStage('idle');
  }

  async function handleChooseFolder() {
    setErrorMessage(null);
    try {
      const picked = await pickFolder();
      if (typeof picked !== 'string' || picked === '') return;
      showFolder(await resolveFolder(picked));
    } catch (error) {
      setErrorMessage(errorText(error, catalog));
    }
  }

  async function handleSelectForest(path: string) {
    setErrorMessage(null);
    try {
      showFolder(await resolveFolder(path));
    } catch (error) {
      setErrorMessage(errorText(error, catalog));
    }
  }

  function handleStartScan() {
    if (selectedFolder === null) return;
    setErrorMessage(null);
    setSummary(null);
    setReport(null);
    setStage('scanning');
    reveal.request('progress');
    startScan(selectedFolder.input).catch((error: unknown) => {
      setStage('idle');
      setErrorMessage(errorText(error, catalog));
    });
  }

  function handleConfirm() {
    if (report === null) return;
    setStage('linking');
    setErrorMessage(null);
    confirmHardLink(report.scanId, true).then(
      (answer) => {
        setSummary(answer);
        setStage('done');
        reveal.request('report');
      },
      (error: unknown) => {
        setStage('preview');
        setErrorMessage(errorText(error, catalog));
      },
    );
  }

  function handleNewScan() {
    setStage('idle');
    setReport(null);
    setSummary(null);
    setProgress(null);
    setErrorMessage(null);
  }

  const showReport = (stage === 'preview' || stage === 'linking' || stage === 'done') && report !== null;

  return (
    <div className="shell">
      <Header locale={locale} catalog={catalog} onLanguage={handleLanguage} />
      <Banners inDesktopShell={inDesktopShell} errorMessage={errorMessage} catalog={catalog} />
      <FolderPanel
        detection={detection}
        selectedFolder={selectedFolder}
        detecting={detecting}
        stage={stage}
        canStartScan={canStartScan}
        catalog={catalog}
        onChooseFolder={handleChooseFolder}
        onSelectForest={handleSelectForest}
        onStartScan={handleStartScan}
        onNewScan={handleNewScan}
      />
      {stage === 'scanning' && progress !== null ? (
        <ProgressPanel ref={progressPanel} progress={progress} catalog={catalog} />
      ) : null}
      {showReport ? (
        <ReportPanel
          ref={reportPanel}
          report={report}
          summary={summary}
          catalog={catalog}
          linking={stage === 'linking'}
          onConfirm={handleConfirm}
        />
      ) : null}
    </div>
  );
}
