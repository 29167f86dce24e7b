// The sample records that preview mode answers with.
import { placeholderQrSvg } from './placeholderQr';
import { PRODUCT_URL } from './product';
import type { DuplicateGroup, Forest, LinkSummary, PreviewReport } from './types';

export const DEMO_FOLDER = 'C:\\Users\\Demo\\Documents\\WeChat Files';

export function sampleForests(): Forest[] {
  return [
    {
      path: DEMO_FOLDER,
      kind: 'classic',
      accountCount: 2,
      scanRoots: [
        `${DEMO_FOLDER}\\wxid_a\\FileStorage\\File`,
        `${DEMO_FOLDER}\\wxid_a\\FileStorage\\Image`,
        `${DEMO_FOLDER}\\wxid_a\\FileStorage\\Video`,
      ],
    },
    {
      path: 'C:\\Users\\Demo\\xwechat_files',
      kind: 'weixin4',
      accountCount: 1,
      scanRoots: ['C:\\Users\\Demo\\xwechat_files\\wxid_a\\msg\\file', 'C:\\Users\\Demo\\xwechat_files\\wxid_a\\msg\\attach'],
    },
  ];
}

const GROUP_1_PATHS = [
  `${DEMO_FOLDER}\\wxid_a\\FileStorage\\File\\2024-03\\project.zip`,
  `${DEMO_FOLDER}\\wxid_a\\FileStorage\\File\\2024-07\\project.zip`,
  `${DEMO_FOLDER}\\wxid_b\\FileStorage\\File\\2025-01\\project.zip`,
  `${DEMO_FOLDER}\\wxid_b\\FileStorage\\File\\2025-04\\project-copy.zip`,
];

const GROUP_2_PATHS = [
  `${DEMO_FOLDER}\\wxid_a\\FileStorage\\Video\\2024-11\\clip.mp4`,
  `${DEMO_FOLDER}\\wxid_a\\FileStorage\\Video\\2025-02\\clip.mp4`,
];

const CROSS_VOLUME_PATHS = [
  `${DEMO_FOLDER}\\wxid_a\\FileStorage\\File\\2023-08\\raw.mov`,
  'D:\\WeChatData\\xwechat_files\\wxid_a\\msg\\file\\2023-08\\raw.mov',
];

function group(
  blake3: string,
  size: number,
  volumeKey: string,
  copies: number,
  reclaimableBytes: number,
  paths: string[],
): DuplicateGroup {
  return {
    blake3,
    size,
    volumeKey,
    copies,
    reclaimableBytes,
    linkable: reclaimableBytes !== 0,
    alreadyLinked: false,
    canonicalPath: paths[0],
    paths: [...paths],
  };
}

/** A new object on every call, so no caller can change another's report. */
export function sampleReport(): PreviewReport {
  return {
    scanId: 1,
    rootPath: DEMO_FOLDER,
    status: 'previewed',
    filesScanned: 18420,
    filesHashed: 2116,
    filesSkipped: 38,
    bytesScanned: 45097156608,
    extraCopies: 312,
    duplicateGroups: 86,
    reclaimableBytes: 6871947673.6,
    notLinkableBytes: 440401920,
    alreadyLinkedBytes: 94371840,
    uniqueBytes: 37795712204.8,
    groups: [
      group('a1b2c3d4e5f60718aa99bbccddeeff0011223344', 50331648, 'C', 4, 150994944, GROUP_1_PATHS),
      group('0099aabbccddeeff1122334455667788', 12582912, 'C', 6, 62914560, GROUP_2_PATHS),
    ],
    crossVolume: [group('ff00ee11dd22cc33', 220200960, 'C, D', 2, 0, CROSS_VOLUME_PATHS)],
    errors: [],
    productUrl: PRODUCT_URL,
    qrSvg: placeholderQrSvg(),
  };
}

export function sampleSummary(): LinkSummary {
  const report = sampleReport();
  return {
    scanId: 1,
    groupsLinked: report.duplicateGroups,
    opsOk: report.extraCopies,
    opsFailed: 0,
    opsSkipped: 4,
    bytesReclaimed: report.reclaimableBytes,
    errors: [],
    productUrl: PRODUCT_URL,
    qrSvg: report.qrSvg,
  };
}
