// Small builders of the native records for tests; each takes the fields that matter to a case.
import type { DuplicateGroup, Forest, LinkSummary, PreviewReport, ResolvedFolder, ScanProgress } from '../types';

export function progressRecord(fields: Partial<ScanProgress> = {}): ScanProgress {
  return {
    scanId: 7,
    phase: 'walking',
    filesScanned: 0,
    filesHashed: 0,
    filesSkipped: 0,
    bytesScanned: 0,
    extraCopies: 0,
    reclaimableBytes: 0,
    currentPath: '',
    error: null,
    ...fields,
  };
}

export function duplicateGroup(fields: Partial<DuplicateGroup> = {}): DuplicateGroup {
  const paths = fields.paths ?? ['/data/a/one.bin', '/data/b/one.bin'];
  return {
    blake3: 'ab'.repeat(32),
    size: 1024,
    volumeKey: '0000ABCD',
    copies: paths.length,
    reclaimableBytes: 1024,
    linkable: true,
    alreadyLinked: false,
    canonicalPath: paths[0],
    paths,
    ...fields,
  };
}

export function previewReport(fields: Partial<PreviewReport> = {}): PreviewReport {
  return {
    scanId: 7,
    rootPath: '/data',
    status: 'previewed',
    filesScanned: 10,
    filesHashed: 4,
    filesSkipped: 0,
    bytesScanned: 4096,
    extraCopies: 1,
    duplicateGroups: 1,
    reclaimableBytes: 1024,
    notLinkableBytes: 0,
    alreadyLinkedBytes: 0,
    uniqueBytes: 3072,
    groups: [duplicateGroup()],
    crossVolume: [],
    errors: [],
    productUrl: 'https://tandrel.corvale.example',
    qrSvg: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1"><rect width="1" height="1"/></svg>',
    ...fields,
  };
}

export function linkSummary(fields: Partial<LinkSummary> = {}): LinkSummary {
  return {
    scanId: 7,
    groupsLinked: 1,
    opsOk: 1,
    opsFailed: 0,
    opsSkipped: 0,
    bytesReclaimed: 1024,
    errors: [],
    productUrl: 'https://tandrel.corvale.example',
    qrSvg: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 2 2"><circle r="1"/></svg>',
    ...fields,
  };
}

export function forest(path: string, fields: Partial<Forest> = {}): Forest {
  return { path, kind: 'classic', accountCount: 1, scanRoots: [`${path}/wxid_a/FileStorage/File`], ...fields };
}

export function resolvedFolder(input: string, scanRoots = [`${input}/wxid_a/FileStorage/File`]): ResolvedFolder {
  return { input, kind: 'classic', scanRoots, warnings: [] };
}
