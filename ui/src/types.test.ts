// The records of types.ts, and the page's own copies of them (preview mode's answers, the tests'
// builders), hold the fields of page_records.json in its order: the one list that the native
// side's writers are held to as well (src/tests/page_records_test.cpp).
/// <reference types="vite/client" />
import ts from 'typescript';
import { afterEach, describe, expect, it, vi } from 'vitest';
import pageRecords from '../../src/page_contract/page_records.json';
import { mockCommand, mockListen, SCAN_TICK_MS } from './mock';
import { sampleForests, sampleReport, sampleSummary } from './sampleData';
import { duplicateGroup, forest, linkSummary, previewReport, progressRecord, resolvedFolder } from './testing/records';
import typesSource from './types.ts?raw';

type RecordName = keyof typeof pageRecords;
const records: Record<string, Record<string, string>> = pageRecords;

/** Each exported interface of types.ts with its members' names and type texts, in order. */
function declaredInterfaces(): Record<string, Record<string, string>> {
  const source = ts.createSourceFile('types.ts', typesSource, ts.ScriptTarget.Latest, true);
  const interfaces: Record<string, Record<string, string>> = {};
  for (const statement of source.statements) {
    if (!ts.isInterfaceDeclaration(statement)) continue;
    const members: Record<string, string> = {};
    for (const member of statement.members) {
      if (!ts.isPropertySignature(member) || !member.type) throw new Error(`${statement.name.text}: not a plain field`);
      members[member.name.getText(source)] = member.type.getText(source);
    }
    interfaces[statement.name.text] = members;
  }
  return interfaces;
}

/** [where, record name, the field names written] for the record and for every record inside it. */
function writtenFields(name: string, value: unknown, where = name): [string, string, string[]][] {
  const object = value as Record<string, unknown>;
  const found: [string, string, string[]][] = [[where, name, Object.keys(object)]];
  for (const [field, type] of Object.entries(records[name])) {
    const list = type.endsWith('[]');
    const nested = list ? type.slice(0, -2) : type;
    if (!(nested in records)) continue;
    const items = list ? (object[field] as unknown[]) : [object[field]];
    items.forEach((item, i) => found.push(...writtenFields(nested, item, `${where}.${field}[${i}]`)));
  }
  return found;
}

function expectListedFields(name: RecordName, value: unknown) {
  for (const [where, record, fields] of writtenFields(name, value)) {
    expect(fields, `${where} (${record})`).toEqual(Object.keys(records[record]));
  }
}

describe('types.ts', () => {
  it('declares every listed record with its fields in order and of the listed types', () => {
    expect(declaredInterfaces()).toEqual(records);
    for (const [name, declared] of Object.entries(declaredInterfaces())) {
      expect(Object.entries(declared), name).toEqual(Object.entries(records[name]));
    }
  });
});

describe("the page's own records", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('of the test builders and the sample data hold the listed fields in order', () => {
    expectListedFields('ScanProgress', progressRecord());
    expectListedFields('DuplicateGroup', duplicateGroup());
    expectListedFields('PreviewReport', previewReport({ crossVolume: [duplicateGroup()] }));
    expectListedFields('LinkSummary', linkSummary());
    expectListedFields('Forest', forest('/data'));
    expectListedFields('ResolvedFolder', resolvedFolder('/data'));
    for (const sample of sampleForests()) expectListedFields('Forest', sample);
    expectListedFields('PreviewReport', sampleReport());
    expectListedFields('LinkSummary', sampleSummary());
  });

  it("of preview mode's answers, rejections and events hold the listed fields in order", async () => {
    expectListedFields('BootstrapInfo', await mockCommand('bootstrap'));
    expectListedFields('DetectResult', await mockCommand('detect_roots'));
    expectListedFields('ResolvedFolder', await mockCommand('resolve_folder', { path: 'C:\\Users\\Demo\\xwechat_files' }));
    expectListedFields('PreviewReport', await mockCommand('preview_report', { scanId: 1 }));
    expectListedFields('LinkSummary', await mockCommand('confirm_hard_link', { scanId: 1, confirmed: true }));
    const rejection = await mockCommand('confirm_hard_link', { scanId: 1, confirmed: false }).catch((error: unknown) => error);
    expectListedFields('CommandError', rejection);

    vi.useFakeTimers();
    const sent: unknown[] = [];
    const stopProgress = mockListen('scan-progress', (record) => sent.push(record));
    const stopFinished = mockListen('scan-finished', (record) => sent.push(record));
    await mockCommand('start_scan', { path: 'C:\\Users\\Demo\\xwechat_files' });
    vi.advanceTimersByTime(SCAN_TICK_MS * 40);
    await stopProgress();
    await stopFinished();
    expect(sent.length).toBeGreaterThan(1);
    for (const record of sent) expectListedFields('ScanProgress', record);
  });
});
