// The JSON records the native side answers with, as far as the page reads them.

export type Locale = 'zh-CN' | 'en-US';

/** Catalog key to text of one language. */
export type Catalog = Record<string, string>;

export type UiStage = 'idle' | 'scanning' | 'preview' | 'linking' | 'done';

export type StorageKind = 'classic' | 'weixin4' | 'mixed' | 'storage';

export interface CommandError {
  code: string;
  message: string;
}

export interface BootstrapInfo {
  locale: Locale;
  catalog: Catalog;
  locales: string[];
  productName: string;
  productUrl: string;
  version: string;
  platform: string;
}

export interface Forest {
  path: string;
  kind: StorageKind | string;
  accountCount: number;
  scanRoots: string[];
}

export interface DetectResult {
  forests: Forest[];
  platform: string;
  wechatWarning: boolean;
}

export interface ResolvedFolder {
  input: string;
  kind: StorageKind | string;
  scanRoots: string[];
  warnings: string[];
}

export type ScanPhase = 'walking' | 'hashing' | 'summarizing' | 'done' | 'failed';

export interface ScanProgress {
  scanId: number;
  phase: ScanPhase | string;
  filesScanned: number;
  filesHashed: number;
  filesSkipped: number;
  bytesScanned: number;
  extraCopies: number;
  reclaimableBytes: number;
  currentPath: string;
  error: string | null;
}

export interface DuplicateGroup {
  blake3: string;
  size: number;
  volumeKey: string;
  copies: number;
  reclaimableBytes: number;
  linkable: boolean;
  alreadyLinked: boolean;
  canonicalPath: string;
  paths: string[];
}

export interface PreviewReport {
  scanId: number;
  rootPath: string;
  status: string;
  filesScanned: number;
  filesHashed: number;
  filesSkipped: number;
  bytesScanned: number;
  extraCopies: number;
  duplicateGroups: number;
  reclaimableBytes: number;
  notLinkableBytes: number;
  alreadyLinkedBytes: number;
  uniqueBytes: number;
  groups: DuplicateGroup[];
  crossVolume: DuplicateGroup[];
  errors: string[];
  productUrl: string;
  qrSvg: string;
}

export interface LinkSummary {
  scanId: number;
  groupsLinked: number;
  opsOk: number;
  opsFailed: number;
  opsSkipped: number;
  bytesReclaimed: number;
  errors: string[];
  productUrl: string;
  qrSvg: string;
}

export type ScanEventName = 'scan-progress' | 'scan-finished';

export type ScanHandler = (payload: ScanProgress) => void;

/** Ends one subscription. */
export type Unsubscribe = () => Promise<void>;
