import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { fallbackCatalog } from './i18n';
import { FakeBridge, removeBridge } from './testing/fakeBridge';
import { forest, linkSummary, previewReport, progressRecord, resolvedFolder } from './testing/records';
import type { Forest, Locale } from './types';

const en = fallbackCatalog('en-US');
const zh = fallbackCatalog('zh-CN');
const FIRST = 'C:\\Users\\Ada\\Documents\\WeChat Files';
const SECOND = 'C:\\Users\\Ada\\xwechat_files';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A desktop shell whose native side answers like the real one; a test overrides what it needs. */
function desktop(options: { locale?: Locale; forests?: Forest[] } = {}) {
  const locale = options.locale ?? 'en-US';
  const forests = options.forests ?? [forest(FIRST, { accountCount: 2 }), forest(SECOND, { kind: 'weixin4' })];
  // The report names the folder its scan was started with, as the native side's does.
  let scanned = FIRST;
  return new FakeBridge()
    .on('bootstrap', () => ({
      locale,
      catalog: { ...fallbackCatalog(locale) },
      locales: ['zh-CN', 'en-US'],
      productName: 'Tandrel',
      productUrl: 'https://tandrel.corvale.example',
      version: '0.1.0',
      platform: 'windows',
    }))
    .on('catalog_for_locale', (args) => ({ ...fallbackCatalog(String(args.locale)) }))
    .on('detect_roots', () => ({ forests, platform: 'windows', wechatWarning: true }))
    .on('resolve_folder', (args) => resolvedFolder(String(args.path)))
    .on('pick_folder', () => null)
    .on('start_scan', (args) => {
      scanned = String(args.path);
      return 7;
    })
    .on('preview_report', () => previewReport({ rootPath: scanned }))
    .on('confirm_hard_link', () => linkSummary())
    .install();
}

function browserLanguage(language: string) {
  vi.spyOn(navigator, 'language', 'get').mockReturnValue(language);
}

async function startApp(bridge: FakeBridge, ui = <App />) {
  const view = render(ui);
  await waitFor(() => {
    expect(screen.queryByText(en['path.detecting'])).toBeNull();
    expect(screen.queryByText(zh['path.detecting'])).toBeNull();
    expect(bridge.listenerCount('scan-progress')).toBe(1);
    expect(bridge.listenerCount('scan-finished')).toBe(1);
  });
  return view;
}

const banner = () => document.querySelector('.banner.error');
const startButton = () => document.querySelector<HTMLButtonElement>('.actions .primary')!;
const commandNames = (bridge: FakeBridge) =>
  bridge.calls.map((call) => call.cmd).filter((cmd) => !cmd.startsWith('event.'));

async function scanToReport(bridge: FakeBridge) {
  fireEvent.click(screen.getByRole('button', { name: 'Start scan' }));
  await waitFor(() => expect(bridge.callsOf('start_scan')).toHaveLength(1));
  act(() => bridge.emit('scan-finished', progressRecord({ scanId: 7, phase: 'done' })));
  await screen.findByRole('heading', { name: 'Scan preview' });
}

beforeEach(() => {
  browserLanguage('en-US');
});

afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

describe('start-up', () => {
  it('takes the language from bootstrap, lists the forests and resolves only the first', async () => {
    const bridge = desktop({ locale: 'zh-CN' });
    const { container } = await startApp(bridge);
    expect(commandNames(bridge)).toEqual(['bootstrap', 'detect_roots', 'resolve_folder']);
    expect(bridge.callsOf('resolve_folder')[0].args).toEqual({ path: FIRST });
    // The document effect runs after the render that brought the answers.
    await waitFor(() => expect(document.documentElement.lang).toBe('zh-CN'));
    expect(document.title).toBe('Tandrel');
    expect(screen.getByRole('heading', { level: 2, name: zh['path.title'] })).toBeDefined();
    expect(container.querySelectorAll('.forest')).toHaveLength(2);
    expect(container.querySelector('.forest.active strong')!.textContent).toBe(FIRST);
    expect(container.querySelector('.selected code')!.textContent).toBe(FIRST);
    expect(screen.getByRole('button', { name: zh['action.startScan'] })).toHaveProperty('disabled', false);
    expect(container.querySelector('.banner.info')).toBeNull();
    expect(container.querySelector('.banner.warn')!.textContent).toBe(zh['warn.quitTitle'] + zh['warn.quitBody']);
  });

  it('with nothing detected resolves nothing and says so', async () => {
    const bridge = desktop({ forests: [] });
    await startApp(bridge);
    expect(commandNames(bridge)).toEqual(['bootstrap', 'detect_roots']);
    expect(screen.getByText(en['path.notFound'])).toBeDefined();
    expect(screen.getByRole('button', { name: 'Start scan' })).toHaveProperty('disabled', true);
  });

  it.each<[string, Locale, string]>([
    ['en-US', 'zh-CN', en['error.notWeChat']],
    ['zh-TW', 'en-US', zh['error.notWeChat']],
  ])(
    'shows a failed first resolution in the browser language %s even when bootstrap answered %s',
    async (language, answered, text) => {
      browserLanguage(language);
      const bridge = desktop({ locale: answered });
      bridge.on('resolve_folder', () => {
        throw { code: 'notWeChat', message: 'not a WeChat file-storage directory: C:\\x' };
      });
      const { container } = await startApp(bridge);
      expect(banner()!.textContent).toBe(text);
      await waitFor(() => expect(document.documentElement.lang).toBe(answered));
      expect(container.querySelectorAll('.forest')).toHaveLength(2);
      expect(container.querySelector('.selected')).toBeNull();
    },
  );

  it('stops after a failed bootstrap, leaves the folder list out and ends detecting', async () => {
    browserLanguage('zh-CN');
    const bridge = desktop();
    bridge.on('bootstrap', () => {
      throw 'command bootstrap not allowed';
    });
    await startApp(bridge);
    expect(commandNames(bridge)).toEqual(['bootstrap']);
    expect(banner()!.textContent).toBe('command bootstrap not allowed');
    expect(screen.queryByText(zh['path.notFound'])).toBeNull();
  });

  it('keeps exactly one handler of each event under the strict-mode double start', async () => {
    const bridge = desktop();
    await startApp(bridge, <StrictMode><App /></StrictMode>);
    await waitFor(() => expect(screen.queryByText(FIRST, { selector: 'code' })).not.toBeNull());
    expect(bridge.listenerCount('scan-progress')).toBe(1);
    expect(bridge.listenerCount('scan-finished')).toBe(1);
  });

  it('removes both subscriptions when the page is torn down', async () => {
    const bridge = desktop();
    const { unmount } = await startApp(bridge);
    unmount();
    expect(bridge.listenerCount('scan-progress')).toBe(0);
    expect(bridge.listenerCount('scan-finished')).toBe(0);
  });

  it('shows a failed subscription in the banner instead of waiting forever', async () => {
    const bridge = desktop();
    const listen = bridge.invoke.bind(bridge);
    bridge.invoke = (cmd, args) =>
      cmd === 'event.listen' ? Promise.reject({ code: 'permission', message: 'event.listen not allowed' }) : listen(cmd, args);
    render(<App />);
    await waitFor(() => expect(banner()?.textContent).toBe(en['error.permission']));
  });
});

describe('scanning', () => {
  it('runs from Start through progress to the report and the link summary', async () => {
    const bridge = desktop();
    const { container } = await startApp(bridge);
    fireEvent.click(screen.getByRole('button', { name: 'Start scan' }));
    expect(bridge.callsOf('start_scan')[0].args).toEqual({ path: FIRST });
    expect(screen.getByRole('button', { name: 'Scanning…' })).toHaveProperty('disabled', true);
    expect(container.querySelector('.progress-track')).toBeNull();

    act(() => bridge.emit('scan-progress', progressRecord({ phase: 'hashing', filesScanned: 1234, currentPath: 'C:\\x\\y.dat' })));
    expect(screen.getByRole('heading', { name: 'Hashing duplicates' })).toBeDefined();
    expect(container.querySelector('.current')!.textContent).toBe('Current: C:\\x\\y.dat');

    act(() => bridge.emit('scan-finished', progressRecord({ scanId: 41, phase: 'done', filesScanned: 1300 })));
    await screen.findByRole('heading', { name: 'Scan preview' });
    expect(bridge.callsOf('preview_report')[0].args).toEqual({ scanId: 41 });
    expect(container.querySelector('.progress-track')).toBeNull();
    expect(screen.getByRole('button', { name: 'Start scan' })).toHaveProperty('disabled', false);

    fireEvent.click(screen.getByRole('button', { name: 'Confirm hard links' }));
    expect(screen.getByRole('button', { name: 'Creating hard links…' })).toHaveProperty('disabled', true);
    await screen.findByRole('heading', { name: 'Linking finished' });
    expect(bridge.callsOf('confirm_hard_link')[0].args).toEqual({ scanId: 7, confirmed: true });

    fireEvent.click(screen.getByRole('button', { name: 'Scan another folder' }));
    expect(container.querySelector('.panel.report')).toBeNull();
    expect(container.querySelector('.selected code')!.textContent).toBe(FIRST);
  });

  it('shows "busy" from Start in the catalog words and goes back to idle', async () => {
    const bridge = desktop();
    bridge.on('start_scan', () => {
      throw { code: 'busy', message: 'another scan or link operation is already running' };
    });
    await startApp(bridge);
    fireEvent.click(screen.getByRole('button', { name: 'Start scan' }));
    await waitFor(() => expect(banner()?.textContent).toBe(en['error.busy']));
    expect(screen.getByRole('button', { name: 'Start scan' })).toHaveProperty('disabled', false);
  });

  it.each([
    ['its error text verbatim', 'database is locked', 'database is locked'],
    ['"Scan failed" without an error text', null, en['error.scanFailed']],
    ['"Scan failed" for an empty error text', '', en['error.scanFailed']],
  ])('a failed scan shows %s and goes back to idle', async (_case, error, text) => {
    const bridge = desktop();
    const { container } = await startApp(bridge);
    fireEvent.click(screen.getByRole('button', { name: 'Start scan' }));
    act(() => bridge.emit('scan-finished', progressRecord({ phase: 'failed', error })));
    expect(banner()!.textContent).toBe(text);
    expect(container.querySelector('.progress-track')).toBeNull();
    expect(screen.getByRole('button', { name: 'Start scan' })).toHaveProperty('disabled', false);
    expect(bridge.callsOf('preview_report')).toHaveLength(0);
  });

  it('shows an error text that holds markup as text', async () => {
    const bridge = desktop();
    await startApp(bridge);
    const hostile = '<img src=x onerror="window.hit=1"><b>bold</b> & more';
    act(() => bridge.emit('scan-finished', progressRecord({ phase: 'failed', error: hostile })));
    expect(banner()!.textContent).toBe(hostile);
    expect(banner()!.children).toHaveLength(0);
    expect(document.querySelector('img')).toBeNull();
  });

  it('goes back to idle with the banner when the report cannot be fetched', async () => {
    const bridge = desktop();
    bridge.on('preview_report', () => {
      throw { code: 'generic', message: 'Query returned no rows' };
    });
    const { container } = await startApp(bridge);
    fireEvent.click(screen.getByRole('button', { name: 'Start scan' }));
    act(() => bridge.emit('scan-finished', progressRecord({ phase: 'done' })));
    await waitFor(() => expect(banner()?.textContent).toBe(en['error.generic']));
    expect(container.querySelector('.panel.report')).toBeNull();
    expect(container.querySelector('.progress-track')).toBeNull();
  });

  it('clears the report on a second Start and shows the last record until the new scan speaks', async () => {
    const bridge = desktop();
    const { container } = await startApp(bridge);
    await scanToReport(bridge);
    fireEvent.click(screen.getByRole('button', { name: 'Start scan' }));
    expect(container.querySelector('.panel.report')).toBeNull();
    expect(screen.getByRole('heading', { name: 'Walking files' })).toBeDefined();
    expect(container.querySelector('.current')).toBeNull();
  });

});

describe('while a scan or a link run is under way', () => {
  const choices = (container: HTMLElement) => [
    screen.getByRole<HTMLButtonElement>('button', { name: 'Choose folder' }),
    ...container.querySelectorAll<HTMLButtonElement>('.forest'),
  ];
  const locked = (container: HTMLElement) => [startButton(), ...choices(container)].map((button) => button.disabled);

  it('locks Start and the folder choice until the scan and the link run have answered', async () => {
    const bridge = desktop();
    const run = deferred<unknown>();
    bridge.on('confirm_hard_link', () => run.promise);
    const { container } = await startApp(bridge);
    expect(locked(container)).toEqual([false, false, false, false]);

    fireEvent.click(startButton());
    act(() => bridge.emit('scan-progress', progressRecord({ filesScanned: 3 })));
    expect(locked(container)).toEqual([true, true, true, true]);
    fireEvent.click(container.querySelectorAll('.forest')[1]);
    fireEvent.click(screen.getByRole('button', { name: 'Choose folder' }));
    expect(commandNames(bridge)).toEqual(['bootstrap', 'detect_roots', 'resolve_folder', 'start_scan']);
    expect(container.querySelector('.progress-track')).not.toBeNull();

    act(() => bridge.emit('scan-finished', progressRecord({ phase: 'done' })));
    await screen.findByRole('heading', { name: 'Scan preview' });
    expect(locked(container)).toEqual([false, false, false, false]);

    fireEvent.click(screen.getByRole('button', { name: 'Confirm hard links' }));
    expect(locked(container)).toEqual([true, true, true, true]);
    fireEvent.click(startButton());
    expect(bridge.callsOf('start_scan')).toHaveLength(1);
    await act(async () => run.resolve(linkSummary({ opsOk: 10212 })));
    await screen.findByRole('heading', { name: 'Linking finished' });
    expect(within(container.querySelector('.stat-grid.compact')!).getByText('10,212')).toBeDefined();
    expect(locked(container)).toEqual([false, false, false, false]);
    expect(banner()).toBeNull();
  });

  it('keeps the running scan and its folder when a folder chosen before Start answers after it', async () => {
    const bridge = desktop();
    const second = deferred<unknown>();
    bridge.on('resolve_folder', (args) => (args.path === SECOND ? second.promise : resolvedFolder(String(args.path))));
    const { container } = await startApp(bridge);
    fireEvent.click(container.querySelectorAll('.forest')[1]);
    fireEvent.click(startButton());
    act(() => bridge.emit('scan-progress', progressRecord({ filesScanned: 3 })));
    await act(async () => second.resolve(resolvedFolder(SECOND)));
    expect(container.querySelector('.progress-track')).not.toBeNull();
    expect(container.querySelector('.selected code')!.textContent).toBe(FIRST);
    act(() => bridge.emit('scan-finished', progressRecord({ phase: 'done' })));
    await screen.findByRole('heading', { name: 'Scan preview' });
    expect(container.querySelector('.selected code')!.textContent).toBe(FIRST);
  });
});

describe('a report is shown with the folder it was made from', () => {
  it('switches to the folder of a scan that this page did not start', async () => {
    // A scan still running when the page was loaded again ends later under another folder.
    const bridge = desktop();
    bridge.on('preview_report', () => previewReport({ rootPath: SECOND }));
    const { container } = await startApp(bridge);
    act(() => bridge.emit('scan-finished', progressRecord({ scanId: 3, phase: 'done' })));
    await screen.findByRole('heading', { name: 'Scan preview' });
    expect(bridge.callsOf('resolve_folder').map((call) => call.args.path)).toEqual([FIRST, SECOND]);
    expect(container.querySelector('.selected code')!.textContent).toBe(SECOND);
    expect(container.querySelector('.forest.active strong')!.textContent).toBe(SECOND);
  });

  it('shows a report whose folder no longer resolves under its text, with nothing to scan and the reason', async () => {
    const bridge = desktop();
    const gone = 'D:\\gone\\WeChat Files';
    bridge.on('preview_report', () => previewReport({ rootPath: gone }));
    bridge.on('resolve_folder', (args) => {
      if (args.path === gone) throw { code: 'notWeChat', message: `not a WeChat file-storage directory: ${gone}` };
      return resolvedFolder(String(args.path));
    });
    const { container } = await startApp(bridge);
    act(() => bridge.emit('scan-finished', progressRecord({ scanId: 3, phase: 'done' })));
    await screen.findByRole('heading', { name: 'Scan preview' });
    expect(container.querySelector('.selected code')!.textContent).toBe(gone);
    expect(screen.getByText('Will scan (0)')).toBeDefined();
    expect(startButton().disabled).toBe(true);
    expect(banner()!.textContent).toBe(en['error.notWeChat']);
  });

  it('keeps the folder of a report that arrives while start-up still detects', async () => {
    const bridge = desktop();
    const detection = deferred<unknown>();
    bridge.on('detect_roots', () => detection.promise);
    bridge.on('preview_report', () => previewReport({ rootPath: SECOND }));
    const { container } = render(<App />);
    await waitFor(() => expect(bridge.listenerCount('scan-finished')).toBe(1));
    act(() => bridge.emit('scan-finished', progressRecord({ scanId: 3, phase: 'done' })));
    await screen.findByRole('heading', { name: 'Scan preview' });
    await act(async () =>
      detection.resolve({ forests: [forest(FIRST), forest(SECOND)], platform: 'windows', wechatWarning: true }),
    );
    await waitFor(() => expect(screen.queryByText(en['path.detecting'])).toBeNull());
    expect(container.querySelector('.selected code')!.textContent).toBe(SECOND);
    expect(container.querySelector('.panel.report')).not.toBeNull();
  });
});

describe('the panel that answers a press comes into view', () => {
  let scrolled: HTMLElement[] = [];
  let options: unknown[] = [];
  beforeEach(() => {
    scrolled = [];
    options = [];
    vi.spyOn(Element.prototype, 'scrollIntoView').mockImplementation(function (this: HTMLElement, how) {
      scrolled.push(this);
      options.push(how);
    });
  });
  const progressPanel = () => document.querySelector('.progress-track')!.closest('section');
  const reportPanel = () => document.querySelector('.panel.report');

  it('brings the progress panel, then the report, then the summary into view, once each', async () => {
    const bridge = desktop();
    await startApp(bridge);
    // Space presses a button; it is no scrolling of the user's.
    fireEvent.keyDown(screen.getByRole('button', { name: 'Start scan' }), { key: ' ' });
    fireEvent.click(screen.getByRole('button', { name: 'Start scan' }));
    expect(scrolled).toEqual([]); // no progress record yet, so no panel
    act(() => bridge.emit('scan-progress', progressRecord({ filesScanned: 1 })));
    expect(scrolled).toEqual([progressPanel()]);
    expect(options).toEqual([{ behavior: 'smooth', block: 'nearest' }]);
    act(() => bridge.emit('scan-progress', progressRecord({ filesScanned: 2 })));
    act(() => bridge.emit('scan-progress', progressRecord({ filesScanned: 3 })));
    expect(scrolled).toHaveLength(1);

    act(() => bridge.emit('scan-finished', progressRecord({ phase: 'done' })));
    await screen.findByRole('heading', { name: 'Scan preview' });
    expect(scrolled.at(-1)).toBe(reportPanel());
    expect(options.at(-1)).toEqual({ behavior: 'smooth', block: 'start' });
    expect(scrolled).toHaveLength(2);

    // Reading the report: nothing else moves the view.
    fireEvent.click(screen.getByRole('button', { name: '中文' }));
    await screen.findByRole('heading', { name: zh['report.title'] });
    fireEvent.click(screen.getByRole('button', { name: 'English' }));
    await screen.findByRole('heading', { name: 'Scan preview' });
    expect(scrolled).toHaveLength(2);

    fireEvent.click(screen.getByRole('button', { name: 'Confirm hard links' }));
    await screen.findByRole('heading', { name: 'Linking finished' });
    expect(scrolled).toHaveLength(3);
    expect(scrolled[2]).toBe(reportPanel());
    expect(options[2]).toEqual({ behavior: 'smooth', block: 'start' });
  });

  it('shows a panel that was on show at Start at once', async () => {
    const bridge = desktop();
    await startApp(bridge);
    await scanToReport(bridge);
    scrolled = [];
    // The last record is held, so the progress panel shows with the press itself.
    fireEvent.click(screen.getByRole('button', { name: 'Start scan' }));
    expect(scrolled).toEqual([progressPanel()]);
  });

  it.each([
    ['the wheel', () => fireEvent.wheel(window, { deltaY: 120 })],
    ['a touch', () => fireEvent.touchMove(window)],
    ['a scroll key', () => fireEvent.keyDown(document.body, { key: 'PageDown' })],
  ])('does not take the view away while the user scrolls with %s', async (_how, scroll) => {
    const bridge = desktop();
    await startApp(bridge);
    fireEvent.click(screen.getByRole('button', { name: 'Start scan' }));
    act(() => bridge.emit('scan-progress', progressRecord({ filesScanned: 1 })));
    expect(scrolled).toHaveLength(1);
    scroll();
    act(() => bridge.emit('scan-finished', progressRecord({ phase: 'done' })));
    await screen.findByRole('heading', { name: 'Scan preview' });
    expect(scrolled).toHaveLength(1);
  });

});

describe('linking', () => {
  it('goes back to the report with the banner when the link run answers "needPreview"', async () => {
    const bridge = desktop();
    bridge.on('confirm_hard_link', () => {
      throw { code: 'needPreview', message: 'scan is still running; preview is not ready' };
    });
    await startApp(bridge);
    await scanToReport(bridge);
    fireEvent.click(screen.getByRole('button', { name: 'Confirm hard links' }));
    await waitFor(() => expect(banner()?.textContent).toBe(en['error.needPreview']));
    expect(screen.getByRole('heading', { name: 'Scan preview' })).toBeDefined();
    expect(screen.getByRole('button', { name: 'Confirm hard links' })).toHaveProperty('disabled', false);
  });
});

describe('choosing a folder', () => {
  it('does nothing but clear the banner when the dialog is cancelled', async () => {
    const bridge = desktop();
    bridge.on('start_scan', () => {
      throw { code: 'busy', message: '' };
    });
    const { container } = await startApp(bridge);
    fireEvent.click(screen.getByRole('button', { name: 'Start scan' }));
    await waitFor(() => expect(banner()).not.toBeNull());
    fireEvent.click(screen.getByRole('button', { name: 'Choose folder' }));
    await waitFor(() => expect(bridge.callsOf('pick_folder')).toHaveLength(1));
    expect(banner()).toBeNull();
    expect(bridge.callsOf('resolve_folder')).toHaveLength(1);
    expect(container.querySelector('.selected code')!.textContent).toBe(FIRST);
  });

  it('resolves the picked folder, clears the report and keeps the forest list', async () => {
    const bridge = desktop();
    bridge.on('pick_folder', () => 'E:\\Backup\\WeChat Files');
    const { container } = await startApp(bridge);
    await scanToReport(bridge);
    fireEvent.click(screen.getByRole('button', { name: 'Choose folder' }));
    await waitFor(() => expect(container.querySelector('.selected code')!.textContent).toBe('E:\\Backup\\WeChat Files'));
    expect(bridge.callsOf('resolve_folder')[1].args).toEqual({ path: 'E:\\Backup\\WeChat Files' });
    expect(container.querySelector('.panel.report')).toBeNull();
    expect(container.querySelectorAll('.forest')).toHaveLength(2);
    expect(container.querySelector('.forest.active')).toBeNull();
  });

  it('keeps the selected folder when the chosen one is refused', async () => {
    const bridge = desktop();
    bridge.on('resolve_folder', (args) => {
      if (args.path === SECOND) throw { code: 'permission', message: 'permission denied: ' + SECOND };
      return resolvedFolder(String(args.path));
    });
    const { container } = await startApp(bridge);
    fireEvent.click(container.querySelectorAll('.forest')[1]);
    await waitFor(() => expect(banner()?.textContent).toBe(en['error.permission']));
    expect(container.querySelector('.selected code')!.textContent).toBe(FIRST);
  });
});

describe('the language switch', () => {
  it('renews both subscriptions so that exactly one handler of each event is left', async () => {
    const bridge = desktop({ locale: 'zh-CN' });
    const { container } = await startApp(bridge);
    const listensBefore = bridge.callsOf('event.listen').length;
    fireEvent.click(within(container.querySelector('.lang')!).getByRole('button', { name: 'English' }));
    expect(document.documentElement.lang).toBe('en-US');
    await screen.findByRole('heading', { name: 'WeChat data folder' });
    await waitFor(() => expect(bridge.callsOf('event.listen')).toHaveLength(listensBefore + 2));
    expect(bridge.listenerCount('scan-progress')).toBe(1);
    expect(bridge.listenerCount('scan-finished')).toBe(1);
    expect(bridge.callsOf('catalog_for_locale')[0].args).toEqual({ locale: 'en-US' });
    expect(container.querySelector('.lang .active')!.textContent).toBe('English');
    expect([...container.querySelectorAll('.lang button')].map((button) => button.textContent)).toEqual(['中文', 'English']);

    // The handler now speaks English: a failed scan without a text says so in English.
    act(() => bridge.emit('scan-finished', progressRecord({ phase: 'failed' })));
    expect(banner()!.textContent).toBe('Scan failed');
  });

  it('leaves one handler of each event when a switch comes while a registration is pending', async () => {
    const bridge = desktop();
    await startApp(bridge);
    const gate = deferred<void>();
    bridge.listenGate = () => gate.promise;
    fireEvent.click(screen.getByRole('button', { name: '中文' }));
    await screen.findByRole('heading', { name: zh['path.title'] });
    fireEvent.click(screen.getByRole('button', { name: 'English' }));
    await screen.findByRole('heading', { name: en['path.title'] });
    await act(async () => {
      gate.resolve();
      await gate.promise;
    });
    bridge.listenGate = null;
    await waitFor(() => {
      expect(bridge.listenerCount('scan-progress')).toBe(1);
      expect(bridge.listenerCount('scan-finished')).toBe(1);
    });
  });

  it('acts once on a scan end that arrives while the subscriptions are renewed', async () => {
    const bridge = desktop();
    await startApp(bridge);
    fireEvent.click(screen.getByRole('button', { name: 'Start scan' }));
    await waitFor(() => expect(bridge.callsOf('start_scan')).toHaveLength(1));
    const [oldFinished] = bridge.callbackIdsOf('scan-finished');
    const gates = [deferred<void>(), deferred<void>()];
    let listens = 0;
    bridge.listenGate = () => gates[listens++].promise;
    const ended = (scanId: number) => ({ event: 'scan-finished', id: 0, payload: progressRecord({ scanId, phase: 'done' }) });

    fireEvent.click(screen.getByRole('button', { name: '中文' }));
    await waitFor(() => expect(listens).toBe(1));
    // Scan 7 ends while the new progress handler is being registered: the old handlers still act.
    act(() => bridge.deliverTo(oldFinished, ended(7)));
    await waitFor(() => expect(bridge.callsOf('preview_report')).toHaveLength(1));
    await act(async () => {
      gates[0].resolve();
      await gates[0].promise;
    });
    await waitFor(() => expect(listens).toBe(2));
    // The native side delivers to both finished listeners before the page hears that the new one
    // is registered; a second end of scan 7 is ignored however it comes.
    const newFinished = bridge.callbackIdsOf('scan-finished').at(-1)!;
    expect(newFinished).not.toBe(oldFinished);
    act(() => {
      bridge.deliverTo(oldFinished, ended(8));
      bridge.deliverTo(newFinished, ended(8));
      bridge.deliverTo(newFinished, ended(7));
    });
    await act(async () => {
      gates[1].resolve();
      await gates[1].promise;
    });
    bridge.listenGate = null;
    await waitFor(() => expect(bridge.listenerCount('scan-finished')).toBe(1));
    act(() => bridge.emit('scan-finished', progressRecord({ scanId: 8, phase: 'done' })));
    act(() => bridge.deliverTo(oldFinished, ended(9)));
    expect(bridge.callsOf('preview_report').map((call) => call.args.scanId)).toEqual([7, 8]);
    await screen.findByRole('heading', { name: zh['report.title'] });
  });

  it('ignores a repeated end of a scan until that scan reports progress again', async () => {
    const bridge = desktop();
    await startApp(bridge);
    const finish = () => act(() => bridge.emit('scan-finished', progressRecord({ scanId: 1, phase: 'done' })));
    finish();
    finish();
    await waitFor(() => expect(bridge.callsOf('preview_report')).toHaveLength(1));
    // Preview mode plays every scan under the same id.
    act(() => bridge.emit('scan-progress', progressRecord({ scanId: 1, phase: 'walking' })));
    finish();
    await waitFor(() => expect(bridge.callsOf('preview_report')).toHaveLength(2));
  });

  it('falls back to the built-in catalog without a banner when the fetch fails, and keeps the banner it had', async () => {
    const bridge = desktop();
    bridge.on('catalog_for_locale', () => {
      throw 'no catalog';
    });
    await startApp(bridge);
    act(() => bridge.emit('scan-finished', progressRecord({ phase: 'failed', error: 'disk gone' })));
    fireEvent.click(screen.getByRole('button', { name: '中文' }));
    await screen.findByRole('heading', { name: zh['path.title'] });
    expect(banner()!.textContent).toBe('disk gone');
  });

  it('fetches the catalog again for the language already shown and changes nothing visible', async () => {
    const bridge = desktop();
    const { container } = await startApp(bridge);
    const before = container.innerHTML;
    const listensBefore = bridge.callsOf('event.listen').length;
    fireEvent.click(screen.getByRole('button', { name: 'English' }));
    await waitFor(() => expect(bridge.callsOf('event.listen')).toHaveLength(listensBefore + 2));
    expect(bridge.callsOf('catalog_for_locale')).toHaveLength(1);
    expect(bridge.listenerCount('scan-progress')).toBe(1);
    expect(bridge.listenerCount('scan-finished')).toBe(1);
    expect(container.innerHTML).toBe(before);
  });
});

describe('preview mode', () => {
  it('shows the preview banner and the sample forests without the shell', async () => {
    const { container } = render(<App />);
    await waitFor(() => expect(container.querySelector('.selected code')?.textContent).toBe('C:\\Users\\Demo\\Documents\\WeChat Files'));
    expect(container.querySelector('.banner.info')!.textContent).toBe(en['browser.previewNote']);
    expect(container.querySelectorAll('.forest')).toHaveLength(2);
    expect(container.querySelector('.forest.active strong')!.textContent).toBe('C:\\Users\\Demo\\Documents\\WeChat Files');
  });
});
